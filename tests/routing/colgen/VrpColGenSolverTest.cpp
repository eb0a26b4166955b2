/*
 * Checks the column generation master of the vehicle routing solver: each test builds a small
 * model, constructs a VrpColGenSolver over it and reads rows, columns and fields back. Expected
 * values are computed here by independent means, such as the instance's own tables, a walk along
 * the route or a brute force over fleets and partitions. Routes enter the master one way: a test
 * fills pendingColumns and calls addPendingColumns, which empties that list, extends the pool in
 * columns and writes a coefficient for the rows registered by then. masterColumn maps a pool
 * position to its LP column, behind one truck-count column per type. Tests that draw at random
 * seed their own generator, so one more draw inside a loop changes the instances of the later
 * rounds.
 */
#include "routing/colgen/VrpColGenSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverException.h"
#include "core/TraceContext.h"
#include "routing/bcp/BranchingDecisions.h"
#include "routing/capcuts/CutPool.h"
#include "routing/packing/CapacityBounds.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace colgen_solver_test {

using mipsolver::BoundKind;
using vrp_instances::makeVrpInstance;
using vrp_instances::VrpInstance;
using vrp_instances::VrpInstanceOptions;

// Serves three roles below: a missing bound on a row, the bound given to most test columns
// (negated), and "no such route" in the partition search.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Capacities belong to the format, not to the type, so the lookup goes through formatIndex and
// several types may share one format.
double capacityOf(const VrpModel& m, std::uint32_t t, std::uint32_t k) {
  return m.truckFormats[m.truckTypes[t].formatIndex].capacities[k];
}

// An entry that the LP does not hold reads as 0, so the tests can compare whole rows without
// caring which zeros are stored.
double coefficient(const mipsolver::MipSolver& lp, std::int32_t row, std::int32_t column) {
  return lp.getCoefficient(row, column).value_or(0.0);
}

// The lateness of a route walked on the instance's own tables.
double walkLateness(const VrpInstance& inst, const std::vector<std::uint32_t>& route) {
  const VrpModel& m = inst.model;
  const std::uint32_t n = inst.n;
  double time = 0;
  double late = 0;
  // The value n stands for the depot, which has no row in the n by n distance table; the first leg
  // therefore reads depotOut instead.
  std::uint32_t previous = n;
  for (const std::uint32_t c : route) {
    const double travel = previous == n ? inst.depotOut[c] + m.depotTravelOffset : inst.distances[previous * n + c];
    const TimeWindow& w = m.timeWindows[c];
    // An early truck waits for readyTime, and dueTime limits the end of service, not its start.
    // With arrival at 3, readyTime 5, service 2 and dueTime 6, time becomes 7 and the customer
    // adds 1. A late truck keeps its real time, so one delay can count again at each later
    // customer and at the return.
    time = std::max(time + travel, w.readyTime) + w.serviceTime;
    late += std::max(0.0, time - w.dueTime);
    previous = c;
  }
  // The test for an empty route also keeps previous, which would still be n, from indexing past
  // the customers in depotIn.
  if (!route.empty()) late += std::max(0.0, time + inst.depotIn[previous] + m.returnTravelOffset - m.latestReturn());
  return late;
}

struct LayoutCase {
  bool timeWindows;
  std::uint32_t nbTypes;
  std::uint32_t nbCapacities;
  std::uint32_t nbCustomers;
};

// The base rows stand in a fixed order: customers, fleet, one link row per type, one count row per
// type, lateness if there are time windows, then capacities. For {true, 3, 2, 8} that is customers
// 0 to 7, fleet 8, links 9 to 11, counts 12 to 14, lateness 15 and capacities 16 and 17, 18 rows
// in all. Other code finds rows by this arithmetic, so a row kind that is moved or added must be
// matched in the accessors.
TEST(VrpColGenSolverTest, MasterRowsAndColumnsFollowTheFixedLayout) {
  const LayoutCase cases[] = {
      {false, 1, 1, 6}, {false, 2, 2, 7}, {true, 1, 1, 5}, {true, 3, 2, 8}, {false, 2, 0, 4},
  };
  std::mt19937 rng(11);
  for (const LayoutCase& c : cases) {
    VrpInstanceOptions o;
    o.nbCustomers = c.nbCustomers;
    o.nbTruckTypes = c.nbTypes;
    o.nbCapacities = c.nbCapacities;
    o.timeWindows = c.timeWindows;
    const auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    VrpColGenSolver solver(m, 1e-4, 0);
    const mipsolver::MipSolver& lp = solver.master;
    const auto n = static_cast<std::int32_t>(c.nbCustomers);
    const auto T = static_cast<std::int32_t>(c.nbTypes);
    const std::string where = inst->text();

    ASSERT_EQ(lp.variableCount(), T) << where;
    ASSERT_EQ(lp.constraintCount(), n + 2 * T + 1 + (c.timeWindows ? 1 : 0) + static_cast<std::int32_t>(c.nbCapacities));
    // The truck-count columns carry no bounds of their own; the fleet and count rows limit them.
    for (std::int32_t t = 0; t < T; ++t) EXPECT_EQ(lp.getVariableKind(t), BoundKind::Free);

    // Before routes are added the customer rows hold no entries: each demands a total of exactly
    // 1, and truck counts take no part in it.
    for (std::int32_t r = 0; r < n; ++r) {
      EXPECT_EQ(lp.getConstraintKind(r), BoundKind::Fixed);
      EXPECT_EQ(lp.getConstraintLower(r), 1.0);
      EXPECT_EQ(lp.getConstraintUpper(r), 1.0);
      for (std::int32_t t = 0; t < T; ++t) EXPECT_EQ(coefficient(lp, r, t), 0.0);
    }
    EXPECT_EQ(solver.fleetRow(), n);
    EXPECT_EQ(lp.getConstraintKind(n), BoundKind::Ranged);
    EXPECT_EQ(lp.getConstraintLower(n), static_cast<double>(minNbTrucks(m)));
    EXPECT_EQ(lp.getConstraintUpper(n), static_cast<double>(m.nbTrucks()));
    for (std::int32_t t = 0; t < T; ++t) {
      EXPECT_EQ(coefficient(lp, n, t), 1.0);
      const std::int32_t link = n + 1 + t;
      const std::int32_t count = n + T + 1 + t;
      EXPECT_EQ(solver.linkRow(static_cast<std::uint32_t>(t)), link);
      EXPECT_EQ(solver.countRow(static_cast<std::uint32_t>(t)), count);
      EXPECT_EQ(lp.getConstraintKind(link), BoundKind::Fixed);
      EXPECT_EQ(lp.getConstraintLower(link), 0.0);
      EXPECT_EQ(lp.getConstraintKind(count), BoundKind::Ranged);
      EXPECT_EQ(lp.getConstraintUpper(count), static_cast<double>(m.truckTypes[t].nbTrucks));
      // A link row is the sum of the type's route columns minus its truck count, fixed at 0, so
      // the count equals the number of routes. The count row repeats the truck count alone with
      // coefficient 1, which lets it hold bounds for that type.
      for (std::int32_t s = 0; s < T; ++s) {
        EXPECT_EQ(coefficient(lp, link, s), s == t ? -1.0 : 0.0);
        EXPECT_EQ(coefficient(lp, count, s), s == t ? 1.0 : 0.0);
      }
    }
    std::int32_t next = n + 2 * T + 1;
    // This row exists only with time windows, and every capacity row moves down by one when it
    // does. Its bound starts at infinity, so it is in the layout without restricting anything;
    // without windows the accessor returns -1 and maxLateness is 0.
    if (c.timeWindows) {
      EXPECT_EQ(solver.latenessRow(), next);
      EXPECT_EQ(lp.getConstraintKind(next), BoundKind::Upper);
      EXPECT_EQ(lp.getConstraintUpper(next), kInf);
      EXPECT_EQ(solver.maxLateness, kInf);
      ++next;
    } else {
      EXPECT_EQ(solver.latenessRow(), -1);
      EXPECT_EQ(solver.maxLateness, 0.0);
    }
    // A capacity row asks that the capacities of the trucks used, summed over the types, reach the
    // total demand. It is written on the truck counts, not on the routes.
    for (std::uint32_t k = 0; k < c.nbCapacities; ++k, ++next) {
      EXPECT_EQ(solver.capacityRow(k), next);
      EXPECT_EQ(lp.getConstraintKind(next), BoundKind::Lower);
      EXPECT_EQ(lp.getConstraintLower(next), m.capacityConstraints[k].totalDemand);
      for (std::int32_t t = 0; t < T; ++t)
        EXPECT_EQ(coefficient(lp, next, t), capacityOf(m, static_cast<std::uint32_t>(t), k));
    }
    EXPECT_EQ(solver.baseRowCount(), next);
    EXPECT_EQ(solver.nbVertices, c.nbCustomers + 2);
    EXPECT_EQ(solver.demands.size(), c.nbCapacities);
    // Vertices 0 and 1 are the depot and consume nothing; customer i is vertex i + 2. The shift by
    // two recurs wherever a test goes from customers to vertices.
    for (std::uint32_t k = 0; k < c.nbCapacities; ++k) {
      EXPECT_EQ(solver.demands[k][0], 0.0);
      EXPECT_EQ(solver.demands[k][1], 0.0);
      for (std::uint32_t i = 0; i < c.nbCustomers; ++i)
        EXPECT_EQ(solver.demands[k][i + 2], m.capacityConstraints[k].demands[i]);
    }
    EXPECT_EQ(solver.arcFlows.size(), c.nbCustomers + 1);
    EXPECT_EQ(solver.vertexRankOneLists.size(), c.nbCustomers + 2);
    EXPECT_TRUE(solver.columns.empty());
    EXPECT_FALSE(solver.rankOneReady);
    EXPECT_TRUE(solver.rankOneEnabled);
    EXPECT_EQ(solver.lowerBound, -kInf);
    // Symmetric costs alone are not enough: with time windows a route and its reverse can differ
    // in lateness, so the flag must be off.
    EXPECT_EQ(solver.symmetricPricing, m.symmetricCosts && !c.timeWindows);
    ASSERT_NE(solver.capacityCutPool, nullptr);
    EXPECT_EQ(solver.capacityCutPool->dimension, 100);
    EXPECT_EQ(solver.capacityCutPool->size, 0);
    // A profile with neither a capacity nor a time resource has nothing to
    // span buckets with and gets no graph.
    ASSERT_EQ(solver.pricingGraphs.size(), m.truckFormats.size());
    for (const auto& graph : solver.pricingGraphs)
      EXPECT_EQ(graph == nullptr, c.nbCapacities == 0 && !c.timeWindows);
  }
}

// A model of one capacity constraint whose only interest is its fleet.
struct FleetModel {
  VrpModel model;
  // Takes parallel lists, with trucks[t] and caps[t] describing type t. Both lists must have the
  // same length, as caps is indexed by the positions of trucks.
  FleetModel(const std::vector<std::uint32_t>& trucks, const std::vector<double>& caps, double totalDemand) {
    const std::uint32_t n = 4;
    model.setNbCustomers(n);
    for (std::size_t t = 0; t < trucks.size(); ++t) {
      VrpModel::TruckType type;
      type.depotIndex = n;
      type.nbTrucks = trucks[t];
      // Every type gets a format of its own with the same index, so that each can have a different
      // capacity.
      type.formatIndex = static_cast<std::uint32_t>(t);
      model.truckTypes.push_back(type);
      TruckFormat format;
      format.capacities = {caps[t]};
      format.nbTrucks = trucks[t];
      format.truckTypes.push_back(t);
      model.truckFormats.push_back(format);
      // The types are pushed straight into the model, so the fleet total has to be kept in step by
      // hand.
      model.nbTrucks_ += trucks[t];
    }
    CapacityConstraint cc;
    // An even split over the four customers makes the demands add up to totalDemand; the test
    // below depends on the total only.
    cc.demands.assign(n, totalDemand / n);
    cc.totalDemand = totalDemand;
    model.capacityConstraints.push_back(cc);
    model.finalize();
  }
};

// The lower bound of a count row must be exact, not merely valid. With trucks {2, 1}, capacities
// {10, 8} and demand 15, type 0 needs at least 1 truck, as type 1 alone carries 8, while type 1
// needs 0, as two trucks of type 0 carry 20.
TEST(VrpColGenSolverTest, CountRowLowerIsTheFewestTrucksOfTheTypeAnyCoveringFleetUses) {
  std::mt19937 rng(5);
  for (int round = 0; round < 120; ++round) {
    const std::uint32_t nbTypes = 1 + rng() % 3;
    std::vector<std::uint32_t> trucks;
    std::vector<double> caps;
    double fleetCapacity = 0;
    for (std::uint32_t t = 0; t < nbTypes; ++t) {
      trucks.push_back(1 + rng() % 4);
      caps.push_back(5 + rng() % 26);
      fleetCapacity += trucks.back() * caps.back();
    }
    // Demand is 0 to 100 percent of the fleet's capacity, rounded down, so the full fleet can
    // always carry it and every round has a covering choice. A demand of 0 gives a lower bound of
    // 0.
    const double demand = std::floor(fleetCapacity * (rng() % 101) / 100.0);
    FleetModel f(trucks, caps, demand);
    VrpColGenSolver solver(f.model, 1e-4, 0);
    // Brute force over every integer truck choice within the fleet.
    for (std::uint32_t t = 0; t < nbTypes; ++t) {
      // Starting from all trucks of the type is correct because the full fleet covers the demand.
      std::uint32_t fewest = trucks[t];
      std::vector<std::uint32_t> x(nbTypes, 0);
      while (true) {
        double carried = 0;
        for (std::uint32_t s = 0; s < nbTypes; ++s) carried += x[s] * caps[s];
        if (carried >= demand) fewest = std::min(fewest, x[t]);
        // Counts like an odometer whose digit s runs from 0 to trucks[s]: full digits go back to 0
        // and the next one rises. For trucks {2, 1} the choices are (0,0), (1,0), (2,0), (0,1),
        // (1,1), (2,1). When s reaches nbTypes every digit was full, and the enumeration ends.
        std::uint32_t s = 0;
        while (s < nbTypes && x[s] == trucks[s]) x[s++] = 0;
        if (s == nbTypes) break;
        ++x[s];
      }
      EXPECT_EQ(solver.master.getConstraintLower(solver.countRow(t)), static_cast<double>(fewest))
          << "type " << t << " demand " << demand << " round " << round;
    }
  }
}

// With at most 9 customers each has at most 8 others, so all of them fit in the neighbourhood. The
// two depot vertices have no neighbours and are nobody's neighbour, and no vertex is its own.
TEST(VrpColGenSolverTest, SmallModelsHaveEveryOtherCustomerAsNgNeighbour) {
  std::mt19937 rng(3);
  for (std::uint32_t n = 1; n <= 9; ++n) {
    VrpInstanceOptions o;
    o.nbCustomers = n;
    o.nbTruckTypes = 2;
    const auto inst = makeVrpInstance(o, rng);
    VrpColGenSolver solver(inst->model, 1e-4, 0);
    ASSERT_EQ(solver.ngNeighbourhoods.size(), n + 2);
    for (std::uint32_t v = 0; v < n + 2; ++v)
      for (std::uint32_t w = 0; w < n + 2; ++w)
        EXPECT_EQ(solver.isNgNeighbour(v, w), v >= 2 && w >= 2 && v != w) << "n=" << n << " " << v << "," << w;
  }
}

TEST(VrpColGenSolverTest, NgNeighboursAreTheEightNearestAndTheFreeCustomers) {
  std::mt19937 rng(19);
  for (int round = 0; round < 6; ++round) {
    VrpInstanceOptions o;
    o.nbCustomers = 14 + round;
    o.nbTruckTypes = 1 + round % 2;
    // Rounds 2 and 5 have time windows, so both meanings of a free customer are tried.
    o.timeWindows = round % 3 == 2;
    auto inst = makeVrpInstance(o, rng);
    VrpModel& m = inst->model;
    const std::uint32_t n = inst->n;
    // Customers 3 and 7 consume nothing; 11 has no demand but, with time
    // windows, a service time.
    std::vector<bool> free(n, false);
    // The demands change before the solver is built, since it takes its neighbourhoods from the
    // model at construction. Each total is lowered along with its demand so that the two still
    // agree.
    for (const std::uint32_t c : {3u, 7u, 11u}) {
      for (CapacityConstraint& cc : m.capacityConstraints) {
        cc.totalDemand -= cc.demands[c];
        cc.demands[c] = 0;
      }
      if (m.hasTimeWindows()) m.timeWindows[c].serviceTime = c == 11 ? 4 : 0;
      // Customer 11 is free only without time windows; with them its service time of 4 consumes
      // time, which shows that zero demand alone does not make a customer free.
      free[c] = !(m.hasTimeWindows() && c == 11);
    }
    VrpColGenSolver solver(m, 1e-4, 0);
    // Nearness is measured by the arc cost of the cheapest truck type, as the neighbourhoods are
    // shared by all types.
    const auto cheapest = [&](std::uint32_t i, std::uint32_t j) {
      double best = m.arcCost(0, i, j);
      for (std::uint32_t t = 1; t < m.nbTruckTypes(); ++t) best = std::min(best, m.arcCost(t, i, j));
      return best;
    };
    for (std::uint32_t i = 0; i < n; ++i) {
      std::vector<std::uint32_t> nearest;
      double farthestKept = -kInf;
      double nearestLeft = kInf;
      for (std::uint32_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const bool isNeighbour = solver.isNgNeighbour(i + 2, j + 2);
        // Two free customers are neighbours whatever their distance, so such pairs are kept out of
        // the nearest-eight check, where a distant one would look like an error.
        const bool byFreedom = free[i] && free[j];
        if (isNeighbour && !byFreedom) nearest.push_back(j);
        if (!byFreedom) {
          if (isNeighbour) farthestKept = std::max(farthestKept, cheapest(i, j));
          else nearestLeft = std::min(nearestLeft, cheapest(i, j));
        }
        if (byFreedom) {
          EXPECT_TRUE(isNeighbour) << i << "," << j;
        }
      }
      EXPECT_FALSE(solver.isNgNeighbour(i + 2, i + 2));
      // Free pairs may also be among the nearest, so up to 8 of the others.
      EXPECT_LE(nearest.size(), 8u) << inst->text();
      // A customer that is not free has no neighbour by freedom, so all eight must have come from
      // nearness. With at least 14 customers there are always enough candidates.
      if (!free[i]) {
        EXPECT_EQ(nearest.size(), 8u) << "customer " << i << "\n" << inst->text();
      }
      // The test allows equality because customers at the same cost may fall on either side of the
      // cut. If no such neighbour was kept, farthestKept is still minus infinity and the check
      // holds.
      EXPECT_LE(farthestKept, nearestLeft) << "customer " << i << "\n" << inst->text();
    }
  }
}

// Pins the order in which resources are listed: capacities, then incremental capacities, then
// time. It also checks that the values in vertex numbering match the model's values in customer
// numbering.
TEST(VrpColGenSolverTest, ResourceProfilesFollowCapacitiesThenTime) {
  std::mt19937 rng(23);
  VrpInstanceOptions o;
  o.nbCustomers = 5;
  o.nbTruckTypes = 2;
  o.nbIncrementalCapacities = 1;
  o.timeWindows = true;
  auto inst = makeVrpInstance(o, rng);
  VrpModel& m = inst->model;
  // The two offsets differ, so exchanging the outward and the return leg would show in the arc
  // values below.
  m.depotTravelOffset = 3;
  m.returnTravelOffset = 2;
  VrpColGenSolver solver(m, 1e-4, 0);
  ASSERT_EQ(solver.pricingGraphs.size(), m.truckFormats.size());
  for (std::uint32_t q = 0; q < m.truckFormats.size(); ++q) {
    ASSERT_NE(solver.pricingGraphs[q], nullptr);
    // Five customers and the two depot vertices make 7; the three resources are one capacity, one
    // incremental capacity and time.
    EXPECT_EQ(solver.pricingGraphs[q]->vertexCount(), 7u);
    EXPECT_EQ(solver.pricingGraphs[q]->bucketCount(), 25u);
    EXPECT_EQ(solver.pricingGraphs[q]->resourceCount(), 3u);
    const std::vector<RcspResourceSpec> resources = solver.resourceProfile(q);
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_EQ(resources[0].kind, RcspResourceKind::capacity);
    EXPECT_EQ(resources[0].limit, m.truckFormats[q].capacities[0]);
    EXPECT_EQ(resources[1].kind, RcspResourceKind::incrementalCapacity);
    EXPECT_EQ(resources[1].limit, m.truckFormats[q].incrementalCapacities[0]);
    const RcspResourceSpec& time = resources[2];
    EXPECT_EQ(time.kind, RcspResourceKind::time);
    EXPECT_EQ(time.limit, m.latestReturn());
    // Load is consumed at vertices only and has no lower limits, so these vectors stay empty; only
    // the time resource fills them.
    for (int k = 0; k < 2; ++k) {
      EXPECT_TRUE(resources[k].lower.empty());
      EXPECT_TRUE(resources[k].arcConsumption.empty());
    }
    // Both depot vertices get the whole span from 0 to the latest return, no service, and no
    // travel between them or to themselves.
    for (std::uint32_t v = 0; v < 2; ++v) {
      EXPECT_EQ(resources[0].consumption[v], 0.0);
      EXPECT_EQ(time.lower[v], 0.0);
      EXPECT_EQ(time.upper[v], m.latestReturn());
      EXPECT_EQ(time.consumption[v], 0.0);
      EXPECT_EQ(time.arcConsumption[v][v], 0.0);
      EXPECT_EQ(time.arcConsumption[v][1 - v], 0.0);
    }
    for (std::uint32_t c = 0; c < 5; ++c) {
      EXPECT_EQ(resources[0].consumption[c + 2], m.capacityConstraints[0].demands[c]);
      EXPECT_EQ(resources[1].consumption[c + 2], m.incrementalCapacityConstraints[0].demands[c]);
      EXPECT_EQ(time.lower[c + 2], m.timeWindows[c].readyTime);
      EXPECT_EQ(time.upper[c + 2], m.timeWindows[c].dueTime);
      EXPECT_EQ(time.consumption[c + 2], m.timeWindows[c].serviceTime);
      // Each depot vertex carries the outward travel on arcs leaving it and the return travel on
      // arcs entering it, so either one can be the start or the end of a route.
      for (std::uint32_t v = 0; v < 2; ++v) {
        EXPECT_EQ(time.arcConsumption[v][c + 2], inst->depotOut[c] + 3);
        EXPECT_EQ(time.arcConsumption[c + 2][v], inst->depotIn[c] + 2);
      }
      for (std::uint32_t d = 0; d < 5; ++d)
        EXPECT_EQ(time.arcConsumption[c + 2][d + 2], c == d ? 0.0 : inst->distances[c * 5 + d]);
    }
  }
}

TEST(VrpColGenSolverTest, PendingColumnsGetTheirCoefficientsInEveryRow) {
  std::mt19937 rng(29);
  VrpInstanceOptions o;
  o.nbCustomers = 6;
  o.nbTruckTypes = 2;
  o.timeWindows = true;
  const auto inst = makeVrpInstance(o, rng);
  const VrpModel& m = inst->model;
  VrpColGenSolver solver(m, 1e-4, 0);
  const std::vector<VrpColgenColumn> pending = {
      {1, {2, 5, 2}, -kInf},  // an ng-route visiting customer 2 twice
      {0, {4}, 12.5},
      {1, {0, 1, 3, 4, 5}, -kInf},
  };
  // The solver gets a copy, because addPendingColumns empties its list and the originals are still
  // needed for comparison.
  solver.pendingColumns = pending;
  solver.addPendingColumns();
  EXPECT_TRUE(solver.pendingColumns.empty());
  const mipsolver::MipSolver& lp = solver.master;
  ASSERT_EQ(lp.variableCount(), 2 + 3);
  ASSERT_EQ(solver.columns.size(), 3u);
  for (std::uint32_t p = 0; p < 3; ++p) {
    const VrpColgenColumn& col = pending[p];
    const std::int32_t j = solver.masterColumn(p);
    EXPECT_EQ(solver.columns[p]->truckType, col.truckType);
    EXPECT_EQ(solver.columns[p]->customers, col.customers);
    EXPECT_EQ(solver.columns[p]->bound, col.bound);
    EXPECT_EQ(lp.getVariableKind(j), BoundKind::Lower);
    EXPECT_EQ(lp.getVariableLower(j), 0.0);
    EXPECT_DOUBLE_EQ(lp.getObjectiveCoefficient(j), m.routeCost(col.customers, static_cast<std::uint32_t>(col.truckType)));
    for (std::uint32_t c = 0; c < 6; ++c) {
      // A customer row holds the number of visits, not just 0 or 1. Route 2, 5, 2 gets 2 in row 2
      // and 1 in row 5, so it cannot be used at value 1 in a partition.
      const double visits = static_cast<double>(std::count(col.customers.begin(), col.customers.end(), c));
      EXPECT_EQ(coefficient(lp, static_cast<std::int32_t>(c), j), visits);
    }
    // Routes touch the fleet, count and capacity rows only indirectly, through the link row of
    // their type and its truck count; a direct entry would count each truck twice.
    EXPECT_EQ(coefficient(lp, solver.fleetRow(), j), 0.0);
    for (std::uint32_t t = 0; t < 2; ++t) {
      EXPECT_EQ(coefficient(lp, solver.linkRow(t), j), static_cast<std::int32_t>(t) == col.truckType ? 1.0 : 0.0);
      EXPECT_EQ(coefficient(lp, solver.countRow(t), j), 0.0);
    }
    const double late = walkLateness(*inst, col.customers);
    // Lateness up to 1e-6 is written as 0, so that rounding in the walk does not make a punctual
    // route appear late.
    EXPECT_NEAR(coefficient(lp, solver.latenessRow(), j), late > 1e-6 ? late : 0.0, 1e-9) << inst->text();
    EXPECT_EQ(coefficient(lp, solver.capacityRow(0), j), 0.0);
  }
}

TEST(VrpColGenSolverTest, RemovingColumnsCompactsThePoolAndTheMaster) {
  std::mt19937 rng(31);
  VrpInstanceOptions o;
  o.nbCustomers = 6;
  o.nbTruckTypes = 2;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  // Each route is a different customer c followed by customer 5, with types alternating, so a
  // column's first customer tells which one it was after the pool has moved.
  for (std::uint32_t c = 0; c < 5; ++c) solver.pendingColumns.push_back({static_cast<std::int32_t>(c % 2), {c, 5}, -kInf});
  solver.addPendingColumns();
  const mipsolver::MipSolver& lp = solver.master;
  std::vector<double> costs;
  for (std::uint32_t p = 0; p < 5; ++p) costs.push_back(lp.getObjectiveCoefficient(solver.masterColumn(p)));

  // An empty list must leave the pool and the master as they were: 5 routes and 2 truck counts, 7
  // columns.
  solver.removeColumns({});
  ASSERT_EQ(solver.columns.size(), 5u);
  ASSERT_EQ(lp.variableCount(), 7);

  // Positions refer to the pool before the call. Taking out 1 and 3 moves the old 0, 2 and 4 to 0,
  // 1 and 2 in their old order, and the master must shift its columns the same way or masterColumn
  // would point at the wrong route.
  solver.removeColumns({1, 3});
  ASSERT_EQ(solver.columns.size(), 3u);
  ASSERT_EQ(lp.variableCount(), 5);
  const std::uint32_t kept[] = {0, 2, 4};
  for (std::uint32_t p = 0; p < 3; ++p) {
    const std::uint32_t was = kept[p];
    EXPECT_EQ(solver.columns[p]->customers, (std::vector<std::uint32_t>{was, 5}));
    const std::int32_t j = solver.masterColumn(p);
    EXPECT_EQ(lp.getObjectiveCoefficient(j), costs[was]);
    for (std::uint32_t c = 0; c < 6; ++c)
      EXPECT_EQ(coefficient(lp, static_cast<std::int32_t>(c), j), c == was || c == 5 ? 1.0 : 0.0);
    EXPECT_EQ(coefficient(lp, solver.linkRow(was % 2), j), 1.0);
  }
  // The truck-count columns stay in front.
  EXPECT_EQ(coefficient(lp, solver.linkRow(0), 0), -1.0);
  EXPECT_EQ(coefficient(lp, solver.linkRow(1), 1), -1.0);

  // Positions have to rise and lie inside the pool, which now has 3 entries: {2, 1} falls and {3}
  // is one past the end. The size check afterwards shows that a refused call removes nothing.
  EXPECT_THROW(solver.removeColumns({2, 1}), std::out_of_range);
  EXPECT_THROW(solver.removeColumns({3}), std::out_of_range);
  EXPECT_EQ(solver.columns.size(), 3u);
}

TEST(VrpColGenSolverTest, MasterOfTheInitialRoutesCostsTheirSum) {
  std::mt19937 rng(41);
  int solved = 0;
  for (int round = 0; round < 12; ++round) {
    VrpInstanceOptions o;
    o.nbCustomers = 6 + round;
    o.nbTruckTypes = 1 + round % 3;
    o.trucksPerType = 3;
    o.timeWindows = round % 4 == 3;
    o.capacitySlack = 2.0;
    const auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    const VrpRouteGroups groups = buildInitialRoutes(m, false);
    // A round is skipped when the heuristic returns nothing or checkRoutes reports something, as
    // the sum would then not describe a usable plan.
    if (groups.empty() || !vrp_instances::checkRoutes(*inst, groups).empty()) continue;
    VrpColGenSolver solver(m, 1e-4, 0);
    double expected = 0;
    std::vector<double> routesOfType(m.nbTruckTypes(), 0);
    for (std::uint32_t t = 0; t < groups.size(); ++t) {
      for (const VrpRoute& route : groups[t]) {
        // An unused truck may appear as an empty route; it gets no column and must not count in
        // routesOfType.
        if (route.empty()) continue;
        solver.pendingColumns.push_back({static_cast<std::int32_t>(t), route, -kInf});
        expected += m.routeCost(route, t);
        routesOfType[t] += 1;
      }
    }
    solver.addPendingColumns();
    solver.master.Optimize();
    // Every customer lies on exactly one route, so the partition forces each
    // route column to 1 and the truck counts to the routes of each type.
    ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal) << inst->text();
    EXPECT_NEAR(solver.master.getObjectiveValue(), expected, 1e-6 * std::max(1.0, expected)) << inst->text();
    for (std::uint32_t t = 0; t < m.nbTruckTypes(); ++t)
      EXPECT_NEAR(solver.master.getVariableValue(static_cast<std::int32_t>(t)), routesOfType[t], 1e-7);
    ++solved;
  }
  // Guards against the skips above: if too few of the 12 rounds were solved, the test would pass
  // without having checked much.
  EXPECT_GE(solved, 6);
}

// Every elementary route of a truck type whose loads fit its capacities.
std::vector<VrpColgenColumn> allRoutes(const VrpModel& m) {
  // The loads are checked against capacityConstraints only; time windows play no part. Order
  // matters, so the number of routes grows factorially: with 6 customers that all fit together
  // there are 1956 per type.
  std::vector<VrpColgenColumn> result;
  const std::uint32_t n = m.nbCustomers();
  for (std::uint32_t t = 0; t < m.nbTruckTypes(); ++t) {
    std::vector<std::uint32_t> route;
    std::vector<bool> used(n, false);
    std::vector<double> load(m.capacityConstraints.size(), 0.0);
    const std::function<void()> extend = [&]() {
      // The route is recorded before it is extended, so each prefix becomes a route as well. If
      // customers 0 and 1 fit together, the order is {0}, {0, 1}, {1}, {1, 0}; the empty start is
      // left out.
      if (!route.empty()) result.push_back({static_cast<std::int32_t>(t), route, -kInf});
      for (std::uint32_t c = 0; c < n; ++c) {
        if (used[c]) continue;
        bool fits = true;
        for (std::size_t k = 0; k < load.size(); ++k)
          fits = fits && load[k] + m.capacityConstraints[k].demands[c] <= capacityOf(m, t, static_cast<std::uint32_t>(k));
        if (!fits) continue;
        used[c] = true;
        route.push_back(c);
        for (std::size_t k = 0; k < load.size(); ++k) load[k] += m.capacityConstraints[k].demands[c];
        extend();
        // Load, route and used are shared by all levels of the recursion, so each step is undone
        // before the next customer is tried.
        for (std::size_t k = 0; k < load.size(); ++k) load[k] -= m.capacityConstraints[k].demands[c];
        route.pop_back();
        used[c] = false;
      }
    };
    extend();
  }
  return result;
}

// The cheapest partition of the customers into the given routes with at
// most nbTrucks routes per type and in all; +infinity when there is none.
double brutePartition(const VrpModel& m, const std::vector<VrpColgenColumn>& routes) {
  // A set of customers is a bit mask, with customer c as bit c, and the table has 2^n entries per
  // type. That suits the handful of customers used here: 6 customers give 64 entries.
  const std::uint32_t n = m.nbCustomers();
  const std::uint32_t T = m.nbTruckTypes();
  // Cheapest route per (type, customer set).
  std::vector<std::vector<double>> best(T, std::vector<double>(1u << n, kInf));
  for (const VrpColgenColumn& r : routes) {
    std::uint32_t mask = 0;
    for (const std::uint32_t c : r.customers) mask |= 1u << c;
    const auto t = static_cast<std::uint32_t>(r.truckType);
    // Routes that visit the same customers in different orders share a mask, and only the cheapest
    // can be part of a best partition.
    best[t][mask] = std::min(best[t][mask], m.routeCost(r.customers, t));
  }
  std::vector<std::uint32_t> usedOfType(T, 0);
  double answer = kInf;
  const std::function<void(std::uint32_t, std::uint32_t, double)> search = [&](std::uint32_t covered,
                                                                               std::uint32_t used, double cost) {
    // Drops a branch that is already as dear as the best partition found. This is right as long as
    // no route has a negative cost.
    if (cost >= answer) return;
    // This return must come before the search for an uncovered customer, which relies on there
    // being one.
    if (covered == (1u << n) - 1) {
      answer = cost;
      return;
    }
    // The next route has to contain the lowest uncovered customer, so each partition is built in
    // one order only. Three single-customer routes are met once instead of in all 6 orders.
    std::uint32_t first = 0;
    while ((covered >> first) & 1u) ++first;
    const std::uint32_t rest = ((1u << n) - 1) & ~covered;
    // Steps through the nonempty subsets of rest in falling order. For rest = 1010 in binary the
    // values are 1010, 1000 and 0010; if first is 1, the middle one is passed over.
    for (std::uint32_t sub = rest; sub != 0; sub = (sub - 1) & rest) {
      if (!((sub >> first) & 1u)) continue;
      for (std::uint32_t t = 0; t < T; ++t) {
        // Infinity marks a set that no single route of this type can serve. The other two tests
        // hold the limits per type and for the whole fleet.
        if (best[t][sub] == kInf || usedOfType[t] >= m.truckTypes[t].nbTrucks || used >= m.nbTrucks()) continue;
        ++usedOfType[t];
        search(covered | sub, used + 1, cost + best[t][sub]);
        --usedOfType[t];
      }
    }
  };
  search(0, 0, 0.0);
  return answer;
}

TEST(VrpColGenSolverTest, IntegralMasterOverAllRoutesIsTheBestPartition) {
  std::mt19937 rng(43);
  int compared = 0;
  for (int round = 0; round < 8; ++round) {
    VrpInstanceOptions o;
    o.nbCustomers = 4 + round % 3;
    o.nbTruckTypes = 1 + round % 2;
    o.trucksPerType = 2;
    o.nbCapacities = 1 + round % 2;
    o.capacitySlack = 1.2 + 0.1 * (round % 3);
    const auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    const std::vector<VrpColgenColumn> routes = allRoutes(m);
    const double brute = brutePartition(m, routes);
    VrpColGenSolver solver(m, 1e-4, 0);
    solver.pendingColumns = routes;
    solver.addPendingColumns();
    solver.master.Optimize();
    // When even the brute force finds no partition within the fleet, the LP itself is expected to
    // be infeasible, which is stronger than having no integer solution.
    if (brute == kInf) {
      EXPECT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Infeasible) << inst->text();
      continue;
    }
    ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal) << inst->text();
    const double lpValue = solver.master.getObjectiveValue();
    // The relaxation may combine fractions of routes, so it can only be cheaper than or equal to
    // the best partition.
    EXPECT_LE(lpValue, brute + 1e-6) << inst->text();
    // Only the route columns are made integer; the link rows then force the truck counts to whole
    // numbers too.
    for (std::uint32_t p = 0; p < solver.columns.size(); ++p)
      solver.master.setVariableIntegrality(solver.masterColumn(p), mipsolver::Integrality::Integer);
    solver.master.Optimize();
    ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal) << inst->text();
    EXPECT_NEAR(solver.master.getObjectiveValue(), brute, 1e-6 * std::max(1.0, brute)) << inst->text();
    ++compared;
  }
  // Infeasible rounds do not count, so at least 5 of the 8 must have compared real costs.
  EXPECT_GE(compared, 5);
}

TEST(VrpColGenSolverTest, StabilizationFollowsPairsAndTightness) {
  struct Case {
    std::uint32_t nbCustomers;
    double capacitySlack;
    std::int32_t expected;
  };
  // 85 customers make 3570 pairs; 40 customers of small demands in huge
  // trucks give tightness 1/40; 10 customers give 1/10.
  const Case cases[] = {{85, 1.6, 1}, {40, 400, 1}, {10, 400, 0}, {40, 1.6, 0}};
  std::mt19937 rng(47);
  for (const Case& c : cases) {
    VrpInstanceOptions o;
    o.nbCustomers = c.nbCustomers;
    o.capacitySlack = c.capacitySlack;
    o.trucksPerType = 4;
    const auto inst = makeVrpInstance(o, rng);
    VrpColGenSolver solver(inst->model, 1e-4, 0);
    EXPECT_EQ(solver.stabilize, c.expected) << "n=" << c.nbCustomers << " slack=" << c.capacitySlack;
  }
}

TEST(VrpColGenSolverTest, RankOneRowsCountHalfTheVisitsOfTheirSubset) {
  // With every vertex in its memory a cut of three members and multipliers
  // 1/2 is the plain subset-row cut: a route counts floor(visits in S / 2).
  std::mt19937 rng(59);
  VrpInstanceOptions o;
  o.nbCustomers = 7;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  RankOnePattern half;
  half.size = 3;
  half.rhs = 1;
  half.denominator = 2;
  half.numerators = {1, 0, 0};
  half.classVectors = {{0, 0, 0, 0, 0}};
  auto cut = std::make_unique<VrpColgenRankOneCut>();
  // The cut holds a plain pointer to the pattern, so the pattern has to stay alive while
  // coefficients are computed from it.
  cut->pattern = &half;
  const std::vector<std::uint32_t> subset = {1, 4, 6};
  for (const std::uint32_t c : subset) cut->members.push_back(c + 2);
  cut->memory = PricingBitset(solver.nbVertices);
  // Starts at 2 to take in every customer vertex. A vertex missing from the memory could make a
  // route lose the visits counted so far, and the result would no longer be the plain floor.
  for (std::uint32_t v = 2; v < solver.nbVertices; ++v) cut->memory.set(v);
  // The index is read before the call because a new row is appended at the end. The row starts
  // without entries, as the pool has no routes yet.
  cut->row = solver.master.constraintCount();
  solver.master.addConstraint(0, nullptr, nullptr, BoundKind::Upper, -kInf, 1);
  // The cut must be registered before addPendingColumns, which is when the coefficients of new
  // routes are written.
  solver.subsetRowCuts.push_back(std::move(cut));

  // Visits in {1, 4, 6} are 1, 2, 3, 4 and 0, giving 0, 1, 1, 2 and 0. The fourth route visits 4
  // twice and both visits count.
  const std::vector<std::vector<std::uint32_t>> routes = {{1}, {1, 4}, {0, 1, 2, 4, 6}, {4, 3, 6, 1, 4}, {0, 2}};
  for (const auto& r : routes) solver.pendingColumns.push_back({0, r, -kInf});
  solver.addPendingColumns();
  // Read through the solver, since the local pointer is null after the move.
  const std::int32_t row = solver.subsetRowCuts[0]->row;
  for (std::uint32_t p = 0; p < routes.size(); ++p) {
    std::int32_t inSubset = 0;
    for (const std::uint32_t c : routes[p]) inSubset += std::count(subset.begin(), subset.end(), c) > 0 ? 1 : 0;
    EXPECT_EQ(coefficient(solver.master, row, solver.masterColumn(p)), static_cast<double>(inSubset / 2)) << "route " << p;
  }
}

TEST(VrpColGenSolverTest, StopRequestInterruptsTheMasterSolve) {
  std::mt19937 rng(61);
  VrpInstanceOptions o;
  o.nbCustomers = 6;
  o.nbTruckTypes = 2;
  o.capacitySlack = 1.3;
  const auto inst = makeVrpInstance(o, rng);
  // The pass without a stop shows that the same model solves normally, so the exception in the
  // second pass is due to the flag. Each pass has a fresh solver and master.
  for (const bool stop : {false, true}) {
    VrpColGenSolver solver(inst->model, 1e-4, 0);
    solver.pendingColumns = allRoutes(inst->model);
    solver.addPendingColumns();
    // Set on the solver after the columns are in, and noticed by the master during Optimize, so
    // the two are connected from construction on.
    solver.stopRequested = stop;
    if (!stop) {
      EXPECT_NO_THROW(solver.master.Optimize());
      continue;
    }
    // A try block is used in place of EXPECT_THROW because the code of the exception is checked as
    // well; returning normally is reported as a failure.
    try {
      solver.master.Optimize();
      ADD_FAILURE() << "the solve was not interrupted";
    } catch (const mipsolver::MipSolverException& e) {
      EXPECT_EQ(e.code(), 32) << e.what();
    }
  }
}

// 85 customers of consecutive windows: every pair fits on a route in one
// order and none in both. Capacities of two customers keep the capacity
// tightness far above the threshold.
struct OneWayWindows {
  // The model points into this vector's buffer. Its values may be changed in place, but resizing
  // it, or copying the struct and dropping the original, would leave the model with a dangling
  // pointer.
  std::vector<double> travel;
  VrpModel model;
  explicit OneWayWindows(double windowGap) {
    const std::uint32_t n = 85;
    travel.assign(n * n, 1.0);
    model.setNbCustomers(n);
    VrpModel::TruckType type;
    type.depotIndex = n;
    type.nbTrucks = n;
    type.formatIndex = 0;
    model.truckTypes.push_back(type);
    TruckFormat format;
    format.capacities = {2};
    format.nbTrucks = n;
    format.truckTypes.push_back(0);
    model.truckFormats.push_back(format);
    model.nbTrucks_ = n;
    CapacityConstraint cc;
    cc.demands.assign(n, 1.0);
    cc.totalDemand = n;
    cc.truckCapacity = 2;
    model.capacityConstraints.push_back(cc);
    model.hasTimeWindows_ = true;
    model.travelMatrix = travel.data();
    model.horizon = 1e6;
    // Window i is [windowGap * i, windowGap * i + 5] without service. With gap 10 and travel 1,
    // leaving customer 0 at 5 reaches customer 1 at 6, before its due time 15; leaving customer 1
    // at 10 reaches customer 0 at 11, after its due time 5.
    for (std::uint32_t i = 0; i < n; ++i) model.timeWindows[i] = {windowGap * i, windowGap * i + 5, 0};
    model.finalize();
  }
};

TEST(VrpColGenSolverTest, StabilizationCountsPairsCompatibleInOneOrder) {
  // With travel 1, i then j fits for i < j and j then i never: 3570 pairs,
  // above the limit although no pair fits both ways. With travel 1e4 no
  // pair fits, and the tight capacities leave the master unsmoothed.
  {
    OneWayWindows w(10);
    VrpColGenSolver solver(w.model, 1e-4, 0);
    // Tightness above 0.035 rules out the low-tightness reason for stabilizing, and no pair fits
    // both ways, so only pairs that fit in one order can explain the result.
    EXPECT_GT(w.model.capacityTightness(), 0.035);
    EXPECT_EQ(w.model.nbTwoWayCompatiblePairs(), 0u);
    EXPECT_EQ(solver.stabilize, 1);
  }
  {
    OneWayWindows w(10);
    // The table is overwritten after the model was finalized but before the solver is built.
    // Travel of 1e4 overshoots even the last due time, 10 * 84 + 5 = 845, so the solver must see
    // no compatible pair.
    std::fill(w.travel.begin(), w.travel.end(), 1e4);
    VrpColGenSolver solver(w.model, 1e-4, 0);
    EXPECT_EQ(solver.stabilize, 0);
  }
}

TEST(VrpColGenSolverTest, CutAndBranchingRowsAgreeWithColumnsAddedLater) {
  // A row written over the existing columns and a column written into the
  // existing rows must give one route the same coefficient.
  std::mt19937 rng(67);
  VrpInstanceOptions o;
  o.nbCustomers = 8;
  o.nbTruckTypes = 2;
  o.timeWindows = true;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  // The list includes a route that repeats customers, a single customer, and 2 and 5 in both
  // directions, so directed arcs and undirected pairs give different counts.
  const std::vector<VrpColgenColumn> routes = {
      {0, {0, 2, 5, 2, 5}, -kInf}, {1, {1, 3}, -kInf}, {1, {3, 1, 4}, -kInf},
      {0, {6, 7, 2, 5, 1}, -kInf}, {1, {4}, -kInf},    {0, {5, 2}, -kInf},
  };
  solver.pendingColumns = routes;
  solver.addPendingColumns();
  const auto T = static_cast<std::int32_t>(solver.nbTruckTypes);
  mipsolver::MipSolver& lp = solver.master;

  for (const std::vector<std::uint32_t>& members : {std::vector<std::uint32_t>{2, 5},
                                                     std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}}) {
    VrpColgenCapacityCut cut;
    // Assigns only the customer-subset part of the cut, through its base class; the row and
    // right-hand side are filled in next.
    static_cast<VrpColgenCustomerSubset&>(cut) = VrpColgenCustomerSubset(members, 8);
    cut.row = lp.constraintCount();
    appendCapacityCutRow(lp, cut, 1, T, solver.columns);
    // The right-hand side is read back from the row just written, so cut and master hold the same
    // number.
    cut.rhs = lp.getConstraintUpper(cut.row);
    solver.capacityCuts.push_back(cut);
  }
  // The two subsets are chosen so that one is stored as given and the other is not, and both forms
  // of the coefficient get compared.
  ASSERT_TRUE(solver.capacityCuts[0].storedAsGiven);
  ASSERT_FALSE(solver.capacityCuts[1].storedAsGiven);

  std::vector<std::unique_ptr<VrpBcpBranchingDecision>> decisions;
  decisions.push_back(std::make_unique<VrpBcpArcBranching>(2, 5, true));
  decisions.push_back(std::make_unique<VrpBcpEdgeBranching>(1, 3, false));
  decisions.push_back(std::make_unique<VrpBcpNbTrucksBranching>(true, 1, 2.0));
  decisions.push_back(std::make_unique<VrpBcpCustomerTruckBranching>(0, 4, true));
  for (const auto& d : decisions) {
    const std::int32_t row = lp.constraintCount();
    appendDecisionRow(lp, *d, T, solver.columns);
    // The registered row keeps a plain pointer to the decision, which the decisions vector owns
    // and must keep alive while columns are added. Without the registration, columns added later
    // would have no entry in this row.
    solver.branchingRows.push_back({row, d.get()});
  }

  // The same routes go in a second time, now with every cut and branching row present. The pool
  // does not merge duplicates, so it ends with 12 columns.
  solver.pendingColumns = routes;
  solver.addPendingColumns();
  ASSERT_EQ(solver.columns.size(), 2 * routes.size());
  const std::int32_t rows = lp.constraintCount();
  for (std::uint32_t p = 0; p < routes.size(); ++p) {
    const std::int32_t before = solver.masterColumn(p);
    // The copy of route p stands six places further on, so position 6 below is the second copy of
    // route 0.
    const std::int32_t after = solver.masterColumn(p + static_cast<std::uint32_t>(routes.size()));
    for (std::int32_t r = 0; r < rows; ++r)
      EXPECT_EQ(coefficient(lp, r, after), coefficient(lp, r, before)) << "route " << p << " row " << r;
  }
  // Route 0 = 0 2 5 2 5 uses arc 2 -> 5 twice and the pairs of {2, 5} three
  // times.
  EXPECT_EQ(coefficient(lp, solver.branchingRows[0].row, solver.masterColumn(6)), 2.0);
  EXPECT_EQ(coefficient(lp, solver.capacityCuts[0].row, solver.masterColumn(6)), 3.0);

  // The truck-count columns: the vector the subgradient reads matches the
  // master in every row but the capacity rows, where it holds 0.
  for (std::uint32_t t = 0; t < solver.nbTruckTypes; ++t) {
    const std::vector<double> a = solver.truckTypeCoefficients(t);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(rows));
    for (std::int32_t r = 0; r < rows; ++r) {
      // The capacity rows are the last of the base rows; cut and branching rows start at
      // baseRowCount and must match the master.
      const bool capacityRow = r >= solver.capacityRow(0) && r < solver.baseRowCount();
      EXPECT_EQ(a[r], capacityRow ? 0.0 : coefficient(lp, r, static_cast<std::int32_t>(t))) << "type " << t << " row " << r;
    }
  }
}

// Collects what a trace channel writes. The length is used rather than a terminator, and
// successive writes are joined, so a message may arrive in pieces.
class RecordingTraceHandler : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

TEST(VrpColGenSolverTest, CreationIsTracedFromVerbosityOne) {
  std::mt19937 rng(53);
  VrpInstanceOptions o;
  o.nbCustomers = 4;
  const auto inst = makeVrpInstance(o, rng);
  for (const std::int32_t level : {0, 1, 3}) {
    RecordingTraceHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Vrp).verbosity = level;
    context.channel(TraceChannel::Vrp).handler = &handler;
    {
      // The inner block ends the solver first and the trace scope second, while handler and
      // context still exist, and the received text is read only after that.
      ScopedTraceContext scope(&context);
      VrpColGenSolver solver(inst->model, 1e-4, 0);
    }
    if (level == 0) {
      EXPECT_TRUE(handler.received.empty()) << handler.received;
    } else {
      // Looks for the message inside the text instead of comparing the whole, so that further
      // output at a higher level does not matter; level 0 must write nothing at all.
      EXPECT_NE(handler.received.find("VRP Colgen solver created\n"), std::string::npos) << handler.received;
    }
  }
}

}  // namespace colgen_solver_test
}  // namespace vorlan
