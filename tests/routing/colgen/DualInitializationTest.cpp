/*
 * Checks the starting duals and lower bound that VrpColgenDualInitializer computes for a
 * VrpColGenSolver, mostly on small random instances. The oracle tests list the routes
 * exhaustively, search for the best integer cover and compare both with the result of
 * solveFlowModel. Others inspect the linear program itself: its column and row counts, and the
 * columns fixed by time windows or capacities. The rest cover stop requests, an empty fleet and
 * the closed-form estimateDuals. A test first edits the model, then builds the solver, then
 * adjusts the master's bounds or the lateness budget, and only then constructs the initializer,
 * which works from that solver.
 */
#include "routing/colgen/DualInitialization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "algorithms/mipsolver/MipSolverCallback.h"
#include "routing/colgen/PricingBitset.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"
#include "PricingTestData.h"

namespace vorlan {
namespace dual_init_test {

using mipsolver::BoundKind;
using vrp_instances::makeVrpInstance;
using vrp_instances::VrpInstance;
using vrp_instances::VrpInstanceOptions;

// Stands for no lateness limit as a budget, no feasible cover as an optimum, and an infeasible
// relaxation as a bound. Its negative as a bound means that the run gave no result.
constexpr double kInf = std::numeric_limits<double>::infinity();

// A route priced for one truck type. The customers are in visit order, while the mask holds one
// bit per distinct customer, so an ng-route 1, 3, 1 has three visits but mask 2 + 8 = 10.
struct FeasibleRoute {
  std::uint32_t type = 0;
  std::vector<std::uint32_t> customers;
  std::uint32_t mask = 0;
  double cost = 0;
  double lateness = 0;
};

// Capacities belong to formats and a type only points to one through formatIndex, so two types may
// share the same limits.
double formatCapacity(const VrpModel& m, std::uint32_t t, std::uint32_t k) {
  return m.truckFormats[m.truckTypes[t].formatIndex].capacities[k];
}

// Every elementary route of every type that the master may hold: allowed
// depot legs and arcs, loads within the type's capacities, lateness within
// the budget when the model has time windows.
// With neighbourhoods, the ng-routes of at most maxLength visits instead.
std::vector<FeasibleRoute> allRoutes(const VrpModel& m, double budget,
                                     const std::vector<PricingBitset>* ng = nullptr, std::size_t maxLength = 0) {
  // Depth-first growth from the depot. The path and the loads are shared by the whole recursion,
  // so each step must undo exactly what it added before the next customer is tried.
  std::vector<FeasibleRoute> out;
  const std::uint32_t n = m.nbCustomers();
  std::vector<std::uint32_t> path;
  for (std::uint32_t t = 0; t < m.nbTruckTypes(); ++t) {
    // A lambda cannot name itself, so it receives itself as the first argument in order to
    // recurse.
    const auto grow = [&](auto&& self, std::uint32_t mask, std::vector<double>& loads) -> void {
      // A forbidden return leg or too much lateness only keeps this path from being recorded. It
      // is still extended, since a longer path may end at a customer whose return leg is allowed.
      if (!path.empty() && !m.isLastArcForbidden(t, path.back(), 0)) {
        const double lateness = m.hasTimeWindows() ? routeLateness(path, m) : 0.0;
        if (!m.hasTimeWindows() || lateness <= budget + 1e-9)
          out.push_back({t, path, mask, m.routeCost(path, t), lateness});
      }
      for (std::uint32_t c = 0; c < n; ++c) {
        // Elementary routes end by themselves because a visited customer is skipped. Ng-routes may
        // come back to a customer, so the visit limit is what guarantees that the recursion stops.
        if (ng == nullptr ? ((mask >> c) & 1U) != 0 : path.size() >= maxLength) continue;
        // Serving the same customer twice in a row is excluded here, before the neighbourhood rule
        // is consulted.
        if (ng != nullptr && !path.empty() && path.back() == c) continue;
        if (ng != nullptr) {
          std::vector<std::uint32_t> vertices;
          // The pricing helpers number customers from 2, so customer 0 is passed as vertex 2 and
          // both the path and the candidate are shifted.
          for (const std::uint32_t v : path) vertices.push_back(v + 2);
          if (!pricing_test_data::ngAppendAllowed(vertices, c + 2, *ng)) continue;
        }
        if (path.empty() ? m.isFirstArcForbidden(t, c, 0) : m.isArcForbidden(t, path.back(), c, 0)) continue;
        bool fits = true;
        for (std::size_t k = 0; k < loads.size(); ++k)
          if (loads[k] + m.capacityConstraints[k].demands[c] > formatCapacity(m, t, static_cast<std::uint32_t>(k)))
            fits = false;
        if (!fits) continue;
        // For an ng-route a repeated customer adds its demand again at each visit, so the loads
        // count visits and not distinct customers.
        for (std::size_t k = 0; k < loads.size(); ++k) loads[k] += m.capacityConstraints[k].demands[c];
        path.push_back(c);
        self(self, mask | (1U << c), loads);
        path.pop_back();
        for (std::size_t k = 0; k < loads.size(); ++k) loads[k] -= m.capacityConstraints[k].demands[c];
      }
    };
    std::vector<double> loads(m.capacityConstraints.size(), 0.0);
    grow(grow, 0U, loads);
  }
  return out;
}

// The cheapest set of routes covering every customer once within the
// master's fleet and count rows and its lateness budget (+inf when none).
double bruteForceOptimum(const VrpColGenSolver& solver, const std::vector<FeasibleRoute>& routes, double budget) {
  // Exact cover by depth-first search over the given routes. The fleet and count limits are read
  // from the solver's master, so a test that changes those rows changes this optimum too.
  const VrpModel& m = *solver.model;
  const std::uint32_t n = m.nbCustomers();
  const std::uint32_t T = m.nbTruckTypes();
  const std::uint32_t all = (1U << n) - 1;
  std::vector<std::uint32_t> counts(T, 0);
  double best = kInf;
  const auto search = [&](auto&& self, std::uint32_t covered, double cost, double lateness) -> void {
    // Partial covers that cannot beat the best one are dropped. This is exact as long as no route
    // has a negative cost, because adding routes then never makes a cover cheaper.
    if (cost >= best) return;
    if (covered == all) {
      // The rows are checked only on complete covers: a lower bound on the number of trucks may be
      // unmet halfway and still be reached by later routes.
      std::uint32_t fleet = 0;
      for (std::uint32_t t = 0; t < T; ++t) {
        fleet += counts[t];
        const std::int32_t row = solver.countRow(t);
        if (counts[t] < solver.master.getConstraintLower(row) - 1e-9) return;
        if (counts[t] > solver.master.getConstraintUpper(row) + 1e-9) return;
      }
      if (fleet < solver.master.getConstraintLower(solver.fleetRow()) - 1e-9) return;
      if (fleet > solver.master.getConstraintUpper(solver.fleetRow()) + 1e-9) return;
      best = cost;
      return;
    }
    // Branches on the lowest uncovered customer, which some route must serve. Each set of routes
    // is thus built in a single order. With customers 0 and 2 covered (binary 101), the next route
    // must contain customer 1.
    std::uint32_t first = 0;
    while ((covered >> first) & 1U) ++first;
    for (const FeasibleRoute& r : routes) {
      if (!((r.mask >> first) & 1U) || (r.mask & covered) != 0) continue;
      // The budget is shared by all routes of the solution. With a budget of 40, routes late by 25
      // and 20 are each listed but cannot be combined, as 45 exceeds it.
      if (lateness + r.lateness > budget + 1e-9) continue;
      ++counts[r.type];
      self(self, covered | r.mask, cost + r.cost, lateness + r.lateness);
      --counts[r.type];
    }
  };
  search(search, 0U, 0.0, 0.0);
  return best;
}

// Keeps the solver's own budget and the master's row in step; the row index is negative when the
// master has no lateness row. Call it before constructing the initializer, whose timeRows and
// latenessRows can be read right after construction.
void setLatenessBudget(VrpColGenSolver& solver, double budget) {
  solver.maxLateness = budget;
  if (solver.latenessRow() >= 0) solver.master.setConstraintUpper(solver.latenessRow(), budget);
}

struct FlowCase {
  std::uint32_t customers;
  std::uint32_t types;
  bool timeWindows;
  double budget;  // lateness budget of the master
  std::uint32_t incompatible;
};

class DualInitializationFlowOracle : public ::testing::TestWithParam<FlowCase> {};

// The relaxation's duals price every master route at a non-negative reduced
// cost (elementary routes, and ng-routes for random small neighbourhoods),
// and its value never exceeds the integer optimum.
TEST_P(DualInitializationFlowOracle, DualsAreFeasibleAndBoundIsValid) {
  const FlowCase fc = GetParam();
  // Gives each case its own repeatable seed, for example 4100 + 35 + 62 + 1 + 25 = 4223 for five
  // customers, two types, time windows and budget 25. An infinite budget is replaced by 0 because
  // converting it to an integer is undefined.
  std::mt19937 rng(4100 + fc.customers * 7 + fc.types * 31 + (fc.timeWindows ? 1 : 0) +
                   (std::isfinite(fc.budget) ? static_cast<std::uint32_t>(fc.budget) : 0u));
  for (int round = 0; round < 6; ++round) {
    VrpInstanceOptions o;
    o.nbCustomers = fc.customers;
    o.nbTruckTypes = fc.types;
    o.trucksPerType = 2;
    // Over six rounds the remainders by 2 and by 3 pair one or two capacities with each of the
    // slacks 1.3, 1.5 and 1.7 exactly once.
    o.nbCapacities = 1 + static_cast<std::uint32_t>(round % 2);
    o.timeWindows = fc.timeWindows;
    o.nbIncompatible = fc.incompatible;
    o.capacitySlack = 1.3 + 0.2 * (round % 3);
    const std::unique_ptr<VrpInstance> inst = makeVrpInstance(o, rng);
    VrpColGenSolver solver(inst->model, 0.0, 0);
    setLatenessBudget(solver, fc.budget);

    VrpColgenDualInitializer init(solver);
    const InitialDuals result = init.solveFlowModel();
    const std::uint32_t n = fc.customers;
    const std::uint32_t T = fc.types;
    // A lateness dual exists only for a finite budget above 1e-6. At a zero budget the listed
    // routes have practically no lateness, so leaving the term out does not change their reduced
    // cost.
    const bool withLateness = fc.timeWindows && fc.budget > 1e-6 && fc.budget != kInf;
    const std::vector<FeasibleRoute> routes = allRoutes(inst->model, fc.timeWindows ? fc.budget : kInf);
    const double optimum = bruteForceOptimum(solver, routes, fc.timeWindows ? fc.budget : kInf);
    SCOPED_TRACE(inst->text() + " optimum=" + std::to_string(optimum) + " bound=" + std::to_string(result.bound));
    ASSERT_NE(result.bound, -kInf);
    // An infeasible relaxation must mean that no integer solution exists. The converse is not
    // required: the relaxation may have a finite value when the search finds no cover, hence the
    // separate test on the optimum below.
    if (result.bound == kInf) {
      EXPECT_EQ(optimum, kInf);
      continue;
    }
    ASSERT_EQ(result.duals.size(), n + 2 * T + 1 + (withLateness ? 1 : 0));
    if (optimum < kInf) {
      EXPECT_LE(result.bound, optimum + 1e-6 * std::max(1.0, std::fabs(optimum)));
    }
    // The lateness entry comes last. With five customers and two types there are 5 + 4 + 1 + 1 =
    // 11 duals, and it has index 10.
    const double latenessDual = withLateness ? result.duals[n + 2 * T + 1] : 0.0;
    const std::vector<PricingBitset> ng = pricing_test_data::randomNg(n, 1, false, rng);
    std::vector<FeasibleRoute> checked = routes;
    // Two visits more than there are customers, so that the list can hold routes with repeated
    // customers without growing too large.
    const std::vector<FeasibleRoute> ngRoutes = allRoutes(inst->model, fc.timeWindows ? fc.budget : kInf, &ng, n + 2);
    checked.insert(checked.end(), ngRoutes.begin(), ngRoutes.end());
    for (const FeasibleRoute& r : checked) {
      // A route of type t reads entry n + 1 + t: with five customers and two types, type 1 reads
      // index 7. A customer's dual is subtracted once per visit, so a repeated customer counts
      // twice.
      double reduced = r.cost - result.duals[n + 1 + r.type] - latenessDual * r.lateness;
      for (const std::uint32_t c : r.customers) reduced -= result.duals[c];
      std::ostringstream route;
      for (const std::uint32_t c : r.customers) route << c << " ";
      EXPECT_GE(reduced, -1e-6 * std::max(1.0, r.cost)) << "type " << r.type << " route " << route.str();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    SmallInstances, DualInitializationFlowOracle,
    ::testing::Values(FlowCase{4, 1, false, 0.0, 0}, FlowCase{5, 1, false, 0.0, 0}, FlowCase{5, 2, false, 0.0, 2},
                      FlowCase{4, 1, true, kInf, 0}, FlowCase{5, 1, true, 0.0, 0}, FlowCase{5, 1, true, 40.0, 0},
                      FlowCase{5, 2, true, 25.0, 2}, FlowCase{4, 2, true, 0.0, 1}, FlowCase{5, 2, true, 400.0, 0}));

// The two flags state which optional blocks the initializer should build for this combination of
// windows and budget.
struct ShapeCase {
  std::uint32_t types;
  bool timeWindows;
  double budget;
  std::size_t extraDuals;  // beyond n + 2T + 1
  bool timeColumns;
  bool latenessColumns;
};

class DualInitializationShape : public ::testing::TestWithParam<ShapeCase> {};

// The column count follows the blocks the model needs, and the number of
// duals follows the rows it copies.
TEST_P(DualInitializationShape, ColumnsAndDualsFollowTheModel) {
  const ShapeCase sc = GetParam();
  std::mt19937 rng(77 + sc.types);
  VrpInstanceOptions o;
  o.nbCustomers = 4;
  o.nbTruckTypes = sc.types;
  o.nbCapacities = 2;
  o.timeWindows = sc.timeWindows;
  const std::unique_ptr<VrpInstance> inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 0.0, 0);
  setLatenessBudget(solver, sc.budget);
  VrpColgenDualInitializer init(solver);
  EXPECT_EQ(init.timeRows, sc.timeColumns);
  EXPECT_EQ(init.latenessRows, sc.latenessColumns);
  const InitialDuals result = init.solveFlowModel();
  const std::int32_t n = 4;
  const auto T = static_cast<std::int32_t>(sc.types);
  const std::int32_t K = 2;
  // With four customers and two capacities, one type gives 4 + 16 + 8 + 1 + 32 = 61 columns. Two
  // types give 90, plus 24 for separate totals, and 20 more for each of the time and lateness
  // blocks, so 154 in the largest case.
  std::int32_t expected = T * n + T * n * n + 2 * T * n + T + K * n * n;
  if (T >= 2) expected += n * n + 2 * n;
  if (sc.timeColumns) expected += n * n + n;
  if (sc.latenessColumns) expected += n * n + n;
  EXPECT_EQ(init.lp.variableCount(), expected);
  EXPECT_EQ(init.mirroredRowCount, n + 2 * T + 1 + static_cast<std::int32_t>(sc.extraDuals));
  ASSERT_GT(result.bound, -kInf);
  ASSERT_LT(result.bound, kInf);
  EXPECT_EQ(result.duals.size(), static_cast<std::size_t>(n + 2 * T + 1) + sc.extraDuals);
  // With a single type the totals are the type's own flow columns, not copies tied by equations,
  // which is why the count above adds them only from two types on.
  if (T == 1) {
    EXPECT_EQ(init.arcTotal.at(2, 3), init.arcFlow.at(0, 2, 3));
    EXPECT_EQ(init.departureTotal.at(3), init.departureFlow.at(0, 3));
    EXPECT_EQ(init.returnTotal.at(1), init.returnFlow.at(0, 1));
  }
  // No row lists a column twice.
  std::vector<std::int32_t> cols(static_cast<std::size_t>(init.lp.variableCount()));
  std::vector<double> vals(cols.size());
  for (std::int32_t r = 0; r < init.lp.constraintCount(); ++r) {
    const std::int32_t count = init.lp.getRow(r, cols.data(), vals.data());
    // Only the first count entries belong to this row; the rest of the buffer is left from earlier
    // rows. Sorting brings equal columns together.
    std::vector<std::int32_t> seen(cols.begin(), cols.begin() + count);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "row " << r;
  }
}

// A budget of 1e-7 is treated like zero: time columns but no lateness block. An infinite budget
// drops both, even though the model has windows.
INSTANTIATE_TEST_SUITE_P(Layouts, DualInitializationShape,
                         ::testing::Values(ShapeCase{1, false, 0.0, 0, false, false},
                                           ShapeCase{2, false, 0.0, 0, false, false},
                                           ShapeCase{1, true, kInf, 0, false, false},
                                           ShapeCase{1, true, 0.0, 0, true, false},
                                           ShapeCase{2, true, 1e-7, 0, true, false},
                                           ShapeCase{2, true, 30.0, 1, true, true}));

// An arc whose earliest start meets its latest bound keeps its flow and
// only loses its delay; an arc that starts clearly too late loses its flow.
TEST(DualInitializationTimeFixing, ArcsAtAndBeyondTheirLatestStart) {
  std::mt19937 rng(9);
  VrpInstanceOptions o;
  o.nbCustomers = 3;
  o.timeWindows = true;
  const std::unique_ptr<VrpInstance> inst = makeVrpInstance(o, rng);
  VrpModel& m = inst->model;
  // Customer 1 must start exactly at its ready time; customer 0 ends its
  // service after customer 2's latest start.
  m.timeWindows[1] = TimeWindow{900, 905, 5};
  // The latest start without lateness is the window's end minus the service time: 700 - 5 = 695
  // here, and 300 - 5 = 295 for customer 2. Service at customer 0 starts at 300 at the earliest
  // and ends at 305, already past 295.
  m.timeWindows[0] = TimeWindow{300, 700, 5};
  m.timeWindows[2] = TimeWindow{200, 300, 5};
  ASSERT_GT(m.travelTime(2, 0), 0.0) << inst->text();
  m.horizon = 1500;
  VrpColGenSolver solver(m, 0.0, 0);
  // With no lateness allowed, the windows are hard limits, so an arc can be ruled out by its times
  // alone.
  setLatenessBudget(solver, 0.0);
  VrpColgenDualInitializer init(solver);
  const InitialDuals result = init.solveFlowModel();
  ASSERT_GT(result.bound, -kInf);
  // Checks the upper bound as well as the kind, because a column fixed at a nonzero value would
  // still carry flow.
  const auto fixed = [&init](std::int32_t column) {
    return init.lp.getVariableKind(column) == BoundKind::Fixed && init.lp.getVariableUpper(column) == 0.0;
  };
  // 0 -> 1: e = 900 = o.
  EXPECT_TRUE(fixed(init.delay.at(0, 1)));
  EXPECT_FALSE(fixed(init.arcTotal.at(0, 1)));
  // 0 -> 2: e >= 305, above 2's latest start 295.
  EXPECT_TRUE(fixed(init.delay.at(0, 2)));
  EXPECT_TRUE(fixed(init.arcTotal.at(0, 2)));
  // 2 -> 0 is open: e = max(300, 205 + travel) < o.
  EXPECT_FALSE(fixed(init.delay.at(2, 0)));
  EXPECT_FALSE(fixed(init.arcTotal.at(2, 0)));
}

// A customer heavier than a type's capacity cannot start or end a route of
// that type.
TEST(DualInitializationCapacityFixing, OverweightCustomerClosesTheTypesDepotLegs) {
  std::mt19937 rng(21);
  VrpInstanceOptions o;
  o.nbCustomers = 4;
  o.nbTruckTypes = 2;
  const std::unique_ptr<VrpInstance> inst = makeVrpInstance(o, rng);
  VrpModel& m = inst->model;
  // The demand must be set before the next line reads it. If format 1 holds 50, customer 2 weighs
  // 51 and format 0 gets 71, so type 0 can still serve it and only type 1 is closed.
  m.capacityConstraints[0].demands[2] = m.truckFormats[1].capacities[0] + 1;
  m.truckFormats[0].capacities[0] = m.capacityConstraints[0].demands[2] + 20;
  VrpColGenSolver solver(m, 0.0, 0);
  VrpColgenDualInitializer init(solver);
  const InitialDuals result = init.solveFlowModel();
  ASSERT_GT(result.bound, -kInf);
  const auto fixed = [&init](std::int32_t column) { return init.lp.getVariableKind(column) == BoundKind::Fixed; };
  EXPECT_TRUE(fixed(init.departureFlow.at(1, 2)));
  EXPECT_TRUE(fixed(init.returnFlow.at(1, 2)));
  EXPECT_FALSE(fixed(init.departureFlow.at(0, 2)));
  EXPECT_FALSE(fixed(init.returnFlow.at(0, 2)));
  // A customer of normal weight keeps its leg on type 1, so the closing concerns the customer and
  // not the whole type.
  EXPECT_FALSE(fixed(init.departureFlow.at(1, 3)));
}

TEST(DualInitializationStop, StopFlagGivesNoResult) {
  std::mt19937 rng(5);
  VrpInstanceOptions o;
  o.nbCustomers = 5;
  const std::unique_ptr<VrpInstance> inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 0.0, 0);
  // The flag is up before the solve begins; the later test of this group raises it while the solve
  // is running.
  solver.stopRequested = true;
  VrpColgenDualInitializer init(solver);
  const InitialDuals result = init.solveFlowModel();
  EXPECT_TRUE(result.duals.empty());
  EXPECT_EQ(result.bound, -kInf);
}

// Without any truck no customer can be reached: the relaxation is
// infeasible and says so with the bound +inf.
TEST(DualInitializationInfeasible, NoTruckGivesInfiniteBound) {
  std::mt19937 rng(8);
  VrpInstanceOptions o;
  o.nbCustomers = 4;
  const std::unique_ptr<VrpInstance> inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 0.0, 0);
  // The lower bound goes down first, so the row never has a lower bound above its upper one in
  // between.
  solver.master.setConstraintLower(solver.fleetRow(), 0);
  solver.master.setConstraintUpper(solver.fleetRow(), 0);
  VrpColgenDualInitializer init(solver);
  const InitialDuals result = init.solveFlowModel();
  EXPECT_TRUE(result.duals.empty());
  EXPECT_EQ(result.bound, kInf);
}

// Raises the column generation's stop flag at the first tick of the run.
class DualInitStopAtFirstTick final : public mipsolver::MipSolverCallbackTick {
public:
  // Holds a plain pointer, so the solver must outlive this object.
  explicit DualInitStopAtFirstTick(VrpColGenSolver& s) : solver(&s) {}
  void tick(mipsolver::MipSolver* /*lp*/, std::int32_t /*where*/) override {
    ++ticks;
    solver->stopRequested = true;
  }
  VrpColGenSolver* solver;
  int ticks = 0;
};

TEST(DualInitializationStop, StopRaisedDuringTheSolveGivesNoResult) {
  std::mt19937 rng(6);
  VrpInstanceOptions o;
  o.nbCustomers = 6;
  o.nbTruckTypes = 2;
  const std::unique_ptr<VrpInstance> inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 0.0, 0);
  VrpColgenDualInitializer init(solver);
  DualInitStopAtFirstTick stopper(solver);
  init.lp.addCallback(&stopper);
  const InitialDuals result = init.solveFlowModel();
  // The linear program keeps the address of a local object that is destroyed before init, so it is
  // unregistered as soon as the solve is over.
  init.lp.removeCallback(&stopper);
  // Without at least one tick the flag would never have been raised, and the checks below would
  // not concern an interrupted solve.
  EXPECT_GT(stopper.ticks, 0);
  EXPECT_TRUE(result.duals.empty());
  EXPECT_EQ(result.bound, -kInf);
}

// The fleet dual's sign decides which end of the fleet row gives a valid bound: a positive dual is
// multiplied by the lower limit, a negative one by the upper limit.
struct EstimateCase {
  double perRouteCost;
  std::vector<double> duals;  // customers 0..2, then the fleet
  bool fleetUpper;            // the bound reads the fleet row's upper bound
};

class DualInitializationEstimate : public ::testing::TestWithParam<EstimateCase> {};

// Three customers, one type, unit weights: departure legs 4 6 8, return legs
// 5 3 7 (each plus half the route cost), arcs from the table below.
TEST_P(DualInitializationEstimate, CheapestArcsAroundEachCustomer) {
  const EstimateCase ec = GetParam();
  std::mt19937 rng(3);
  VrpInstanceOptions o;
  o.nbCustomers = 3;
  o.trucksPerType = 4;
  const std::unique_ptr<VrpInstance> inst = makeVrpInstance(o, rng);
  // Rows are origins and columns are destinations: customer 0 is reached from 1 at cost 7 and from
  // 2 at cost 3. The zero diagonal is never a candidate for a minimum.
  inst->distances = {0, 2, 9,  //
                     7, 0, 1,  //
                     3, 8, 0};
  inst->depotOut = {4, 6, 8};
  inst->depotIn = {5, 3, 7};
  VrpModel::TruckType& type = inst->model.truckTypes[0];
  // The type refers to raw arrays, so its pointers are taken again after the vectors above were
  // assigned, which may have moved their storage.
  type.arcMatrix = inst->distances.data();
  type.depotOutCosts = inst->depotOut.data();
  type.depotInCosts = inst->depotIn.data();
  type.arcWeight = type.depotOutWeight = type.depotInWeight = 1;
  type.nodeCosts = nullptr;
  type.perArcCost = 0;
  type.perRouteCost = ec.perRouteCost;
  VrpColGenSolver solver(inst->model, 0.0, 0);
  VrpColgenDualInitializer init(solver);
  const InitialDuals result = init.estimateDuals();
  // The estimate yields one dual per customer and one for the fleet, without the per-type entries
  // that solveFlowModel returns.
  ASSERT_EQ(result.duals.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(result.duals[i], ec.duals[i]) << i;
  const double fleet = ec.fleetUpper ? solver.master.getConstraintUpper(solver.fleetRow())
                                     : solver.master.getConstraintLower(solver.fleetRow());
  EXPECT_DOUBLE_EQ(result.bound, ec.duals[0] + ec.duals[1] + ec.duals[2] + fleet * ec.duals[3]);
  // If both limits were equal, the bound check above could not tell whether the right end of the
  // row was used.
  EXPECT_LT(solver.master.getConstraintLower(solver.fleetRow()), solver.master.getConstraintUpper(solver.fleetRow()));
}

// Route cost 0: customer 0 in min(4, 7, 3) = 3, out min(5, 2, 9) = 2;
// customer 1 in min(6, 2, 8) = 2, out min(3, 7, 1) = 1; customer 2 in
// min(8, 9, 1) = 1, out min(7, 3, 8) = 3; fleet (4 + 3) / 2. A route cost
// of -40 lowers every depot leg by 20.
INSTANTIATE_TEST_SUITE_P(
    Tables, DualInitializationEstimate,
    ::testing::Values(EstimateCase{0.0, {2.5, 1.5, 2.0, 3.5}, false},
                      EstimateCase{-40.0, {(-16 - 15) / 2.0, (-14 - 17) / 2.0, (-12 - 13) / 2.0, -16.5}, true}));

}  // namespace dual_init_test
}  // namespace vorlan
