/*
 * Tests the operations that a column generation solver for vehicle routing offers to a branching
 * search: reporting integral solutions, bounding trucks, removing columns, computing flows, adding
 * branching rows, evaluating the master and proposing set branchings. Most tests build a small
 * random instance from a fixed seed, bring the solver into a chosen state through its public
 * members, make one call and compare the outcome with an independent computation. Those references
 * are an exhaustive count of trucks, a linear program rebuilt from the pool, and the set search
 * run directly. Master column and pool route are tied by position, so many checks depend on pool
 * order. Several tests end by checking a counter, so that they can't pass without having met the
 * case they are about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/TraceContext.h"
#include "routing/bcp/BcpNode.h"
#include "routing/bcp/BranchingDecisions.h"
#include "routing/capcuts/BranchingSets.h"
#include "routing/capcuts/CutPool.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {
namespace colgen_tree_services_test {

using mipsolver::BoundKind;
using vrp_instances::traceVrp;

// Serves as an open bound, as the removal threshold that keeps every column, and as the value of
// an infeasible master.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The start of every line of the "vrp" channel.
const std::string kLine = "<vrp..> ";

// Keeps what the solver reports so that a test can inspect it after the call. It never supplies a
// solution of its own, and ticks, bounds and messages are ignored, so it doesn't steer the solver.
class SolutionRecorder : public VrpColgenCallback {
public:
  void tick() override {}
  void onDualBounds(std::pair<double, double> /*bounds*/) override {}
  void processMessages() override {}
  void onSolution(const VrpSolution& solution) override { solutions.push_back(solution); }
  bool getExternalSolution(VrpSolution& /*solution*/) override { return false; }
  void onNodeInfeasible() override { ++infeasible; }
  void onError() override { ++errors; }

  // Holds copies in the order they were received, so they stay valid when the solver changes its
  // columns.
  std::vector<VrpSolution> solutions;
  std::int32_t infeasible = 0;
  std::int32_t errors = 0;
};

// Puts the routes (all of truck type 0) into the master as columns.
void addRouteColumns(VrpColGenSolver& solver, const std::vector<VrpRoute>& routes) {
  VrpSolution s;
  s.nbTruckTypes = solver.nbTruckTypes;
  // The outer index is the truck type, so each type needs its list even when it is empty; only
  // type 0 is filled here.
  s.routes.assign(solver.nbTruckTypes, {});
  s.routes[0] = routes;
  s.valid = true;
  // Loading alone leaves the routes waiting; addPendingColumns then puts them into the master.
  // Callers rely on the pool having the order of `routes`, so that pool index p is routes[p].
  solver.loadSolutionColumns(s);
  solver.addPendingColumns();
}

// Lets the master take any number of trucks, so that its value is decided
// by the customer rows alone.
void relaxTruckRows(VrpColGenSolver& solver) {
  // Only the fleet, count and capacity rows are freed. The customer rows keep their bounds and
  // still force the visits.
  solver.master.setConstraintKind(solver.fleetRow(), BoundKind::Free);
  for (std::uint32_t t = 0; t < solver.nbTruckTypes; ++t) solver.master.setConstraintKind(solver.countRow(t), BoundKind::Free);
  for (std::uint32_t k = 0; k < solver.nbCapacityConstraints; ++k)
    solver.master.setConstraintKind(solver.capacityRow(k), BoundKind::Free);
}

// Gives the routes as text for a failure message; routes {0, 2} and {1} become "[ 0 2 ][ 1 ]".
std::string describe(const std::vector<VrpRoute>& routes) {
  std::ostringstream os;
  for (const VrpRoute& r : routes) {
    os << "[";
    for (const std::uint32_t c : r) os << " " << c;
    os << " ]";
  }
  return os.str();
}

// The master holds the routes of an optimal solution; the customer rows of
// the first route are fixed to `value`, so that its column takes exactly
// that value and every other column the value 1.
struct IntegralCase {
  // The value the first column is forced to take in the master.
  double value;
  // Whether sendIntegralSolution must report a solution at that value.
  bool sent;
};

class SendIntegralSolutionTest : public ::testing::TestWithParam<IntegralCase> {};

// The master is solved first and sendIntegralSolution is called on its result. Two callbacks are
// registered to show that each of them receives the solution, and the trace line must appear
// exactly when a solution was sent.
TEST_P(SendIntegralSolutionTest, SendsExactlyWhenTheMasterIsIntegral) {
  const IntegralCase ic = GetParam();
  std::mt19937 rng(11);
  const auto inst = cvrp_oracles::makeOracleCvrp(7, rng);
  std::vector<VrpRoute> optimum;
  ASSERT_LT(cvrp_oracles::bruteForceOptimum(inst->model, &optimum), kInf);
  // With a second route there is at least one column that stays at 1 while the first takes the
  // tested value.
  ASSERT_GE(optimum.size(), 2u);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  SolutionRecorder a;
  SolutionRecorder b;
  solver.callbacks = {&a, &b};
  addRouteColumns(solver, optimum);
  relaxTruckRows(solver);
  // Customer c owns row c of the master, so the customer number is used directly as the row index.
  // Equal lower and upper bounds turn the row into an equality at the tested value. Both must be
  // set, or the column could settle on another value.
  for (const std::uint32_t c : optimum[0]) {
    solver.master.setConstraintLower(static_cast<std::int32_t>(c), ic.value);
    solver.master.setConstraintUpper(static_cast<std::int32_t>(c), ic.value);
  }
  solver.master.Optimize();
  ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal);
  // Confirms the setup before the call under test: pool column 0 is optimum[0], since the routes
  // were added in that order.
  ASSERT_NEAR(solver.master.getVariableValue(solver.masterColumn(0)), ic.value, 1e-9);

  const std::string text = traceVrp(2, [&] { solver.sendIntegralSolution(); });
  // Must stop the test on a mismatch, because solutions[0] is read below.
  ASSERT_EQ(a.solutions.size(), ic.sent ? 1u : 0u) << describe(optimum);
  ASSERT_EQ(b.solutions.size(), a.solutions.size());
  EXPECT_EQ(text.find("Sent optimal solution\n") != std::string::npos, ic.sent) << text;
  if (!ic.sent) return;
  // Every route once, whatever its value, in pool order.
  ASSERT_EQ(a.solutions[0].routes.size(), 1u);
  EXPECT_EQ(a.solutions[0].routes[0], optimum);
  EXPECT_TRUE(inst->model.isFeasible(a.solutions[0]));
}

// The two values close to 1 lie on either side of a distance of 1e-6: 0.9999995 is off by 5e-7 and
// counts as integral, 0.999998 is off by 2e-6 and doesn't. The value 2.0 is integral too, and its
// route must still be reported once, not twice.
INSTANTIATE_TEST_SUITE_P(Values, SendIntegralSolutionTest,
                         ::testing::Values(IntegralCase{1.0, true}, IntegralCase{0.9999995, true},
                                           IntegralCase{0.5, false}, IntegralCase{2.0, true},
                                           IntegralCase{0.999998, false}));

// An integral master is not enough for sending: the model must accept the routes as well. Here the
// only column has the value 1, yet the solution breaks the capacity.
TEST(ColgenTreeServicesTest, AnIntegralMasterTheModelRejectsIsNotSent) {
  std::mt19937 rng(12);
  const auto inst = cvrp_oracles::makeOracleCvrp(6, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  SolutionRecorder cb;
  solver.callbacks = {&cb};
  // One route through every customer carries more than a truck.
  VrpRoute all;
  for (std::uint32_t c = 0; c < inst->n; ++c) all.push_back(c);
  addRouteColumns(solver, {all});
  // Needed for the master to be solvable at all: a single truck can't cover the demand, so the
  // capacity row would make the one column infeasible and the check of the model would never be
  // reached.
  relaxTruckRows(solver);
  solver.master.Optimize();
  ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal);
  ASSERT_NEAR(solver.master.getVariableValue(solver.masterColumn(0)), 1.0, 1e-9);
  VrpSolution check;
  check.nbTruckTypes = 1;
  check.routes = {{all}};
  check.valid = true;
  // Makes sure that the model really rejects the route; otherwise the silence expected below would
  // prove nothing.
  ASSERT_FALSE(inst->model.isFeasible(check));
  const std::string text = traceVrp(2, [&] { solver.sendIntegralSolution(); });
  EXPECT_TRUE(cb.solutions.empty());
  EXPECT_EQ(text.find("Sent optimal solution"), std::string::npos) << text;
}

// The fewest trucks whose capacities add up to the demand, over every
// choice of counts per type; the whole fleet when no choice suffices.
std::uint32_t fewestTrucks(const std::vector<std::uint32_t>& available, const std::vector<double>& capacity,
                           double demand) {
  std::uint32_t fleet = 0;
  for (const std::uint32_t a : available) fleet += a;
  // Starting from the whole fleet gives the fallback: if no choice carries the demand, nothing
  // lowers this value.
  std::uint32_t best = fleet;
  // The counts run like an odometer with type 0 turning fastest. For available = {1, 2} the
  // choices are (0,0), (1,0), (0,1), (1,1), (0,2), (1,2), which is 2 * 3 = 6.
  std::vector<std::uint32_t> counts(available.size(), 0);
  for (;;) {
    double carried = 0;
    std::uint32_t used = 0;
    for (std::size_t t = 0; t < counts.size(); ++t) {
      carried += counts[t] * capacity[t];
      used += counts[t];
    }
    // The small tolerance keeps a sum that equals the demand up to rounding from being refused.
    if (carried >= demand - 1e-9) best = std::min(best, used);
    // Types already at their maximum go back to 0 and the carry moves on to the next type.
    std::size_t t = 0;
    while (t < counts.size() && counts[t] == available[t]) counts[t++] = 0;
    // The carry has passed the last type, so the choice just examined was the full fleet and every
    // choice has been seen. With no types at all the loop ends here after one pass.
    if (t == counts.size()) break;
    ++counts[t];
  }
  return best;
}

// Compares the solver's bound with exhaustive enumeration on 40 random instances of 12 customer
// sets each. Small fleets of at most three types with three trucks keep the enumeration at no more
// than 4 * 4 * 4 = 64 choices per capacity.
TEST(ColgenTreeServicesTest, MinTrucksForCustomersMatchesTheFewestTrucksThatCarryTheDemand) {
  std::mt19937 rng(5);
  std::int32_t overflows = 0;
  for (std::int32_t trial = 0; trial < 40; ++trial) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = 6 + static_cast<std::uint32_t>(rng() % 5);
    o.nbTruckTypes = 1 + static_cast<std::uint32_t>(rng() % 3);
    o.trucksPerType = 1 + static_cast<std::uint32_t>(rng() % 3);
    o.nbCapacities = 1 + static_cast<std::uint32_t>(rng() % 2);
    // Slack runs from 0.8 to 1.6 in steps of 0.2, to mix tight instances with roomy ones.
    o.capacitySlack = 0.8 + 0.2 * static_cast<double>(rng() % 5);
    const auto inst = vrp_instances::makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    const std::uint32_t n = inst->n;
    VrpColGenSolver solver(m, 1e-6, 0);
    for (std::int32_t draw = 0; draw < 12; ++draw) {
      std::vector<std::uint32_t> set;
      for (std::uint32_t c = 0; c < n; ++c)
        if (rng() % 2 == 0) set.push_back(c);
      // The first draw is the empty set, for which no truck is needed.
      if (draw == 0) set.clear();
      // Customers are appended to the random picks, so one picked above is listed twice and its
      // demand is added twice in the sum below.
      if (draw == 1)
        for (std::uint32_t c = 0; c < n; ++c) set.push_back(c);
      // Every capacity constraint must hold at once, so the expected number is the largest of the
      // numbers found for each constraint alone.
      std::uint32_t expected = 0;
      for (std::size_t k = 0; k < m.capacityConstraints.size(); ++k) {
        std::vector<std::uint32_t> available;
        std::vector<double> capacity;
        for (std::uint32_t t = 0; t < m.nbTruckTypes(); ++t) {
          available.push_back(m.nbTrucksOfType(t));
          capacity.push_back(m.truckFormats[m.truckTypes[t].formatIndex].capacities[k]);
        }
        double demand = 0;
        for (const std::uint32_t c : set) demand += m.capacityConstraints[k].demands[c];
        expected = std::max(expected, fewestTrucks(available, capacity, demand));
        double total = 0;
        for (std::size_t t = 0; t < available.size(); ++t) total += available[t] * capacity[t];
        // Counts the cases where even the full fleet is too small, in which the result must be the
        // fleet size.
        if (demand > total) ++overflows;
      }
      EXPECT_EQ(solver.minTrucksForCustomers(set), expected) << "trial " << trial << " draw " << draw;
    }
  }
  // Without such a case the fallback to the whole fleet would have gone untested.
  EXPECT_GT(overflows, 0);
}

TEST(ColgenTreeServicesTest, MinTrucksForCustomersRoundsExactMultiplesOnIntegers) {
  std::mt19937 rng(6);
  auto inst = cvrp_oracles::makeOracleCvrp(6, rng);
  VrpModel& m = inst->model;
  // A large capacity and a demand of exactly 3 of it, then one unit above:
  // the floating quotient with a tolerance would give 3 trucks for both.
  const double q = 3000001;
  m.truckFormats[m.truckTypes[0].formatIndex].capacities[0] = q;
  // The fleet size is kept in the truck type, in the truck format and in the model, so all three
  // are changed together. Five trucks are more than the four expected below, so the fleet size
  // can't hide a wrong rounding.
  m.truckTypes[0].nbTrucks = 5;
  m.truckFormats[m.truckTypes[0].formatIndex].nbTrucks = 5;
  m.nbTrucks_ = 5;
  CapacityConstraint& cc = m.capacityConstraints[0];
  // Customers 0 to 3 add up to q + q + (q - 1) + 1 = 3q, and customer 4 brings the sum to 3q + 1.
  // The quotient is then about 3.00000033, closer to 3 than a tolerance of 1e-6 could tell apart.
  cc.demands = {q, q, q - 1, 1, 1, 0};
  cc.totalDemand = 3 * q + 1;
  cc.truckCapacity = q;
  // Built only after the model has its final numbers, so nothing the solver derives from it at
  // construction is stale.
  VrpColGenSolver solver(m, 1e-6, 0);
  EXPECT_EQ(solver.minTrucksForCustomers({0, 1, 2, 3}), 3u);
  EXPECT_EQ(solver.minTrucksForCustomers({0, 1, 2, 3, 4}), 4u);
  // A customer without demand needs no truck, the same as the empty set.
  EXPECT_EQ(solver.minTrucksForCustomers({5}), 0u);
  EXPECT_EQ(solver.minTrucksForCustomers({}), 0u);
}

// Pool of the optimum routes and every single-customer route, with
// bounds 0, 1, 2, ... in pool order.
struct PoolFixture {
  // Declared before the solver because the solver refers to the model inside the instance; members
  // are destroyed in reverse order, so the model outlives it.
  std::unique_ptr<vrp_instances::VrpInstance> inst;
  std::unique_ptr<VrpColGenSolver> solver;
  // The expected pool, index by index; tests build the list of kept routes from it.
  std::vector<VrpRoute> routes;

  explicit PoolFixture(std::uint32_t seed) {
    std::mt19937 rng(seed);
    inst = cvrp_oracles::makeOracleCvrp(7, rng);
    // Fills `routes` with the optimum first; the single-customer routes are appended after it,
    // which makes the pool feasible for the customer rows in any case.
    cvrp_oracles::bruteForceOptimum(inst->model, &routes);
    for (std::uint32_t c = 0; c < inst->n; ++c) routes.push_back({c});
    solver = std::make_unique<VrpColGenSolver>(inst->model, 1e-6, 0);
    addRouteColumns(*solver, routes);
    // Bound p on column p lets a test tell from the threshold alone which columns must go.
    for (std::size_t p = 0; p < solver->columns.size(); ++p) solver->columns[p]->bound = static_cast<double>(p);
  }

  // The master columns still line up with the pool: truck columns first,
  // then column T + p holds the cost and the visits of pool route p.
  void expectLayout(const std::vector<VrpRoute>& kept) const {
    const VrpColGenSolver& s = *solver;
    // A fatal assertion leaves only this helper, not the calling test, but it does prevent the
    // loops below from indexing past the columns.
    ASSERT_EQ(s.columns.size(), kept.size());
    ASSERT_EQ(s.master.variableCount(), static_cast<std::int32_t>(s.nbTruckTypes + kept.size()));
    for (std::uint32_t t = 0; t < s.nbTruckTypes; ++t)
      EXPECT_EQ(s.master.getCoefficient(s.fleetRow(), static_cast<std::int32_t>(t)).value_or(0.0), 1.0);
    for (std::size_t p = 0; p < kept.size(); ++p) {
      EXPECT_EQ(s.columns[p]->customers, kept[p]);
      const std::int32_t col = s.masterColumn(static_cast<std::uint32_t>(p));
      // The cost is computed again from the model: leaving the depot, the arcs between consecutive
      // customers, and the return. Routes must not be empty, since front and back are read.
      double cost = inst->model.depotArcCost(0, kept[p].front()) + inst->model.returnArcCost(0, kept[p].back());
      for (std::size_t k = 0; k + 1 < kept[p].size(); ++k) cost += inst->model.arcCost(0, kept[p][k], kept[p][k + 1]);
      EXPECT_NEAR(s.master.getObjectiveCoefficient(col), cost, 1e-9);
      // A coefficient that isn't stored counts as 0, so this also catches entries left over from a
      // removed column in rows the route doesn't visit.
      for (std::uint32_t c = 0; c < inst->n; ++c) {
        const double visits = static_cast<double>(std::count(kept[p].begin(), kept[p].end(), c));
        EXPECT_EQ(s.master.getCoefficient(static_cast<std::int32_t>(c), col).value_or(0.0), visits);
      }
      // Every route in this pool is of type 0, so each has a 1 in the link row of that type.
      EXPECT_EQ(s.master.getCoefficient(s.linkRow(0), col).value_or(0.0), 1.0);
    }
  }
};

// Removal must close the gaps in the master and in the pool alike, keeping the order of the
// survivors. The trace line reports the number removed, the size before and the size after.
TEST(ColgenTreeServicesTest, RemoveColumnsAboveBoundKeepsTheLayoutAndPrintsItsLine) {
  PoolFixture f(21);
  const std::size_t size = f.routes.size();
  // +infinity removes nothing.
  std::string text = traceVrp(3, [&] { f.solver->removeColumnsAboveBound(kInf); });
  EXPECT_EQ(text, kLine + "BCP solver removed 0/" + std::to_string(size) + " columns, " + std::to_string(size) +
                      " remaining\n");
  f.expectLayout(f.routes);

  // A bound equal to ub + 1e-6 stays; the bound 5 stays under ub = 5 too.
  const double ub = 3.5;
  // With ub = 3.5 the first four bounds are now -infinity, 3.500001, 2 and 3, and all of them
  // stay: a bound goes only when it exceeds ub by more than the tolerance. Column 4 with bound 4
  // is the first to be removed.
  f.solver->columns[1]->bound = ub + 1e-6;
  f.solver->columns[0]->bound = -kInf;
  text = traceVrp(3, [&] { f.solver->removeColumnsAboveBound(ub); });
  std::vector<VrpRoute> kept;
  for (std::size_t p = 0; p < size; ++p)
    if (p <= 3) kept.push_back(f.routes[p]);
  EXPECT_EQ(text, kLine + "BCP solver removed " + std::to_string(size - 4) + "/" + std::to_string(size) + " columns, 4 remaining\n");
  f.expectLayout(kept);
  // The master still solves over the remaining columns.
  f.solver->master.Optimize();
  EXPECT_EQ(f.solver->master.getStatus(), mipsolver::SolveStatus::Optimal);
}

// The argument is the first pool index to remove. Passing the pool size removes nothing but still
// prints the line with 0; passing 2 keeps the columns 0 and 1.
TEST(ColgenTreeServicesTest, RemoveColumnsFromKeepsTheFirstColumnsAndPrintsItsLine) {
  PoolFixture f(22);
  const std::size_t size = f.routes.size();
  std::string text = traceVrp(3, [&] { f.solver->removeColumnsFrom(static_cast<std::uint32_t>(size)); });
  EXPECT_EQ(text, kLine + "BCP solver removed all 0 columns previously generated, " + std::to_string(size) + " remaining\n");
  f.expectLayout(f.routes);
  text = traceVrp(3, [&] { f.solver->removeColumnsFrom(2); });
  EXPECT_EQ(text, kLine + "BCP solver removed all " + std::to_string(size - 2) + " columns previously generated, 2 remaining\n");
  f.expectLayout({f.routes[0], f.routes[1]});
}

// A run to convergence leaves a master solution; the flows of every
// customer add up to its visit row, and each entry is the sum of the
// values of the routes through it.
TEST(ColgenTreeServicesTest, CustomerTruckFlowsAddTheRouteValuesPerCustomer) {
  std::mt19937 rng(31);
  for (std::int32_t trial = 0; trial < 3; ++trial) {
    const auto inst = cvrp_oracles::makeOracleCvrp(8, rng);
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    solver.rankOneEnabled = false;
    SolutionRecorder cb;
    solver.callbacks = {&cb};
    solver.initializeDuals();
    solver.run();
    ASSERT_EQ(cb.errors, 0);
    // One row per customer and one entry per truck type, read from the master values that the run
    // left behind.
    const std::vector<std::vector<double>> flows = solver.customerTruckFlows();
    ASSERT_EQ(flows.size(), inst->n);
    std::vector<double> expected(inst->n, 0.0);
    for (std::size_t p = 0; p < solver.columns.size(); ++p) {
      const double v = solver.master.getVariableValue(solver.masterColumn(static_cast<std::uint32_t>(p)));
      // Values this small are skipped here as in the flows under test, so both sums leave out the
      // same columns.
      if (v < 1e-6) continue;
      for (const std::uint32_t c : solver.columns[p]->customers) expected[c] += v;
    }
    for (std::uint32_t c = 0; c < inst->n; ++c) {
      // The oracle instances have a single truck type, hence one entry per customer.
      ASSERT_EQ(flows[c].size(), 1u);
      EXPECT_NEAR(flows[c][0], expected[c], 1e-9);
      // The visit row is an equality at 1; values below 1e-6 are dropped.
      EXPECT_NEAR(flows[c][0], 1.0, 1e-4);
    }
  }
}

// A two-type flow: routes of each type counted in their own column, a
// route visiting a customer twice counted twice.
TEST(ColgenTreeServicesTest, CustomerTruckFlowsCountEveryVisitInItsTruckType) {
  std::mt19937 rng(32);
  vrp_instances::VrpInstanceOptions o;
  o.nbCustomers = 5;
  o.nbTruckTypes = 2;
  o.trucksPerType = 5;
  const auto inst = vrp_instances::makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  VrpSolution s;
  s.nbTruckTypes = 2;
  // The outer lists are the truck types. The pool takes them in this order: {0, 1, 0}, {2}, {3, 4}
  // of type 0, then {1}, {2, 3}, {4} of type 1.
  s.routes = {{{0, 1, 0}, {2}, {3, 4}}, {{1}, {2, 3}, {4}}};
  s.valid = true;
  solver.loadSolutionColumns(s);
  solver.addPendingColumns();
  relaxTruckRows(solver);
  // Fix every column to a chosen value through its bounds.
  const std::vector<double> values = {0.25, 1.0, 0.5, 0.75, 0.0, 0.5};
  for (std::size_t p = 0; p < values.size(); ++p) {
    const std::int32_t col = solver.masterColumn(static_cast<std::uint32_t>(p));
    solver.master.setVariableKind(col, BoundKind::Fixed);
    solver.master.setVariableLower(col, values[p]);
    solver.master.setVariableUpper(col, values[p]);
  }
  // The chosen values don't add up to one visit everywhere, customer 0 having 0.5 for example, so
  // the visit rows must be freed or the master would be infeasible.
  for (std::uint32_t c = 0; c < 5; ++c) solver.master.setConstraintKind(static_cast<std::int32_t>(c), BoundKind::Free);
  solver.master.Optimize();
  ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal);
  const std::vector<std::vector<double>> flows = solver.customerTruckFlows();
  const std::vector<std::vector<double>> expected = {
      {0.5, 0.0}, {0.25, 0.75}, {1.0, 0.0}, {0.5, 0.0}, {0.5, 0.5}};
  for (std::uint32_t c = 0; c < 5; ++c)
    for (std::uint32_t t = 0; t < 2; ++t) EXPECT_NEAR(flows[c][t], expected[c][t], 1e-9) << c << " " << t;
}

// The master with one more row, rebuilt from scratch: the routes' costs,
// visits, one truck-count row, the capacity row and the decision's row.
double freshMasterValue(const VrpColGenSolver& solver, const VrpBcpBranchingDecision& decision,
                        const std::vector<double>& decisionCoefficients) {
  // Valid for one truck type and one capacity constraint only, since it reads index 0 of both. The
  // program has no truck variables: every route uses one truck, so the sum of the route columns
  // stands for their number.
  const VrpModel& m = *solver.model;
  mipsolver::MipSolver lp;
  const auto count = static_cast<std::int32_t>(solver.columns.size());
  lp.addVariables(count);
  for (std::int32_t p = 0; p < count; ++p) {
    const VrpRoute& r = solver.columns[static_cast<std::size_t>(p)]->customers;
    double cost = m.depotArcCost(0, r.front()) + m.returnArcCost(0, r.back());
    for (std::size_t k = 0; k + 1 < r.size(); ++k) cost += m.arcCost(0, r[k], r[k + 1]);
    lp.setVariableKind(p, BoundKind::Lower);
    lp.setVariableLower(p, 0.0);
    lp.setObjectiveCoefficient(p, cost);
  }
  std::vector<std::int32_t> cols;
  std::vector<double> vals;
  // Each customer must be visited exactly once in total; a route that visits it twice enters the
  // row with a 2.
  for (std::uint32_t c = 0; c < m.nbCustomers(); ++c) {
    cols.clear();
    vals.clear();
    for (std::int32_t p = 0; p < count; ++p) {
      const VrpRoute& r = solver.columns[static_cast<std::size_t>(p)]->customers;
      const auto visits = std::count(r.begin(), r.end(), c);
      if (visits == 0) continue;
      cols.push_back(p);
      vals.push_back(static_cast<double>(visits));
    }
    lp.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), vals.data(), BoundKind::Fixed, 1, 1);
  }
  cols.clear();
  for (std::int32_t p = 0; p < count; ++p) cols.push_back(p);
  const std::vector<double> ones(static_cast<std::size_t>(count), 1.0);
  // Trucks: the fleet row and the count row of the single type together.
  const double lower = std::max(solver.master.getConstraintLower(solver.fleetRow()),
                                solver.master.getConstraintLower(solver.countRow(0)));
  // Both rows limit the same sum when there is one type, so the tighter bound of each side
  // describes them together.
  const double upper = std::min(solver.master.getConstraintUpper(solver.fleetRow()),
                                solver.master.getConstraintUpper(solver.countRow(0)));
  lp.addConstraint(count, cols.data(), ones.data(), BoundKind::Ranged, lower, upper);
  const double capacity = m.truckFormats[0].capacities[0];
  const std::vector<double> caps(static_cast<std::size_t>(count), capacity);
  // The number of trucks times the capacity must reach the total demand, so each column enters
  // with the full truck capacity and not with its load.
  lp.addConstraint(count, cols.data(), caps.data(), BoundKind::Lower, m.capacityConstraints[0].totalDemand, kInf);
  // The capacity cuts of the run, from their sets: edges inside S, or
  // inside the complement T with its depot edges and -1 per route.
  const std::uint32_t n = m.nbCustomers();
  for (std::int32_t i = 0; i < solver.capacityCutPool->size; ++i) {
    const CutRecord& record = *solver.capacityCutPool->slots[i];
    const auto size = static_cast<std::int64_t>(record.nodeListSize);
    // A cut on a set S of more than half the customers is written over its complement T, which is
    // the smaller side.
    const bool complement = 2 * size > static_cast<std::int64_t>(n);
    // Starts all true for the complement form and all false otherwise; the members of S are then
    // flipped, which leaves exactly T or S marked.
    std::vector<bool> stored(n, complement);
    std::int64_t demand = 0;
    for (std::int32_t e = 1; e <= record.nodeListSize; ++e) {
      // Entries of the node list start at index 1 and number the customers from 1, hence the shift
      // by one.
      stored[static_cast<std::size_t>(record.nodeList[e] - 1)] = !complement;
      demand += static_cast<std::int64_t>(m.capacityConstraints[0].demands[static_cast<std::size_t>(record.nodeList[e] - 1)]);
    }
    const auto q = static_cast<std::int64_t>(m.capacityConstraints[0].truckCapacity);
    // The integer division rounds up: demand 25 with q = 10 gives 34 / 10 = 3 trucks. The plain
    // form allows size - 3 edges inside S. For n = 8 and size = 6 the complement form becomes 6 -
    // 3 + 8 - 12 = -1, which is the size of T, 2, minus the 3 trucks.
    const std::int64_t rhs = size - (demand + q - 1) / q + (complement ? static_cast<std::int64_t>(n) - 2 * size : 0);
    std::vector<double> entries;
    for (std::int32_t p = 0; p < count; ++p) {
      const VrpRoute& r = solver.columns[static_cast<std::size_t>(p)]->customers;
      // In the complement form a route that stays in S contributes -1 and a route of m customers
      // wholly in T contributes (m - 1) + 2 - 1 = m.
      double a = complement ? -1.0 : 0.0;
      for (std::size_t k = 0; k + 1 < r.size(); ++k)
        if (stored[r[k]] && stored[r[k + 1]]) a += 1;
      // A route with a single customer in T counts both of its depot edges, because front and back
      // are the same customer.
      if (complement) a += (stored[r.front()] ? 1 : 0) + (stored[r.back()] ? 1 : 0);
      entries.push_back(a);
    }
    lp.addConstraint(count, cols.data(), entries.data(), BoundKind::Upper, -kInf, static_cast<double>(rhs));
  }
  std::vector<double> row = decisionCoefficients;
  // The decision's coefficient on the truck count is added to every column, since each route
  // accounts for one truck.
  for (double& a : row) a += decision.truckTypeCoefficient(0);
  if (decision.rowSense() == kRowAtLeast)
    lp.addConstraint(count, cols.data(), row.data(), BoundKind::Lower, decision.rightHandSide(), kInf);
  else
    lp.addConstraint(count, cols.data(), row.data(), BoundKind::Upper, -kInf, decision.rightHandSide());
  lp.setMaximize(false);
  lp.Optimize();
  // An infeasible program gives infinity, the same value evaluateMaster reports, so the two
  // results can be compared directly.
  if (lp.getStatus() != mipsolver::SolveStatus::Optimal) return kInf;
  return lp.getObjectiveValue();
}

// Times the edge {a, b} is used by the route, in either direction.
double edgeUses(const VrpRoute& r, std::uint32_t a, std::uint32_t b) {
  // Depot edges are not counted, and a repeated edge counts each time: the route {3, 5, 3} uses
  // the edge {3, 5} twice.
  double uses = 0;
  for (std::size_t k = 0; k + 1 < r.size(); ++k)
    if ((r[k] == a && r[k + 1] == b) || (r[k] == b && r[k + 1] == a)) uses += 1;
  return uses;
}

// Solves the root, adds the row of each of the two edge decisions in turn, and compares the value
// with a program built from nothing. Column generation isn't run again, so both sides cover the
// same columns.
TEST(ColgenTreeServicesTest, EvaluateMasterAfterABranchingRowEqualsAFreshLp) {
  std::mt19937 rng(41);
  std::int32_t changed = 0;
  for (std::int32_t trial = 0; trial < 6; ++trial) {
    const auto inst = cvrp_oracles::makeOracleCvrp(7 + static_cast<std::uint32_t>(trial % 3), rng);
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    // The rebuilt program reproduces capacity cuts but no rank-one cuts, so the run must not
    // create any.
    solver.rankOneEnabled = false;
    SolutionRecorder cb;
    solver.callbacks = {&cb};
    solver.initializeDuals();
    solver.run();
    ASSERT_EQ(cb.errors, 0);
    // Read before a row is added; it is the lower limit for both decisions, since an extra row
    // can't lower a minimum.
    const double before = solver.master.getObjectiveValue();
    // The customer edge of the master solution with the largest flow.
    std::uint32_t a = 0;
    std::uint32_t b = 1;
    // Below any possible flow, so the first edge is always taken and a and b are valid even if all
    // flows are 0.
    double best = -1;
    for (std::uint32_t i = 0; i < inst->n; ++i)
      for (std::uint32_t j = i + 1; j < inst->n; ++j) {
        // Index 0 of the flows is the depot and customer i sits at i + 1; both directions belong
        // to the same edge.
        const double x = solver.arcFlows[i + 1][j + 1] + solver.arcFlows[j + 1][i + 1];
        if (x > best) {
          best = x;
          a = i;
          b = j;
        }
      }
    for (const bool forced : {false, true}) {
      // The solver keeps a pointer to this local object, so its entry in branchingRows has to be
      // cleared before the iteration ends.
      VrpBcpEdgeBranching decision(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), forced);
      // The new row is appended, so the count before the call is its index.
      const std::int32_t rows = solver.master.constraintCount();
      solver.addBranchingRow(&decision);
      ASSERT_EQ(solver.branchingRows.size(), 1u);
      EXPECT_EQ(solver.branchingRows[0].row, rows);
      EXPECT_EQ(solver.branchingRows[0].decision, &decision);
      std::vector<double> coefficients;
      for (std::size_t p = 0; p < solver.columns.size(); ++p) {
        const double uses = edgeUses(solver.columns[p]->customers, a, b);
        coefficients.push_back(uses);
        const std::int32_t col = solver.masterColumn(static_cast<std::uint32_t>(p));
        EXPECT_EQ(solver.master.getCoefficient(rows, col).value_or(0.0), uses);
      }
      double value = 0;
      // An infeasible master still returns true here, with the value infinity.
      ASSERT_TRUE(solver.evaluateMaster(value));
      const double fresh = freshMasterValue(solver, decision, coefficients);
      if (fresh == kInf)
        EXPECT_EQ(value, kInf);
      else
        EXPECT_NEAR(value, fresh, 1e-6 * std::max(1.0, std::fabs(fresh)));
      EXPECT_GE(value, before - 1e-6);
      if (value > before + 1e-6) ++changed;
      // Takes the row out again so that the second decision starts from the same master as the
      // first. The infeasibility flag must be reset as well, as the first decision may have set
      // it.
      solver.master.removeConstraint(rows);
      solver.branchingRows.clear();
      solver.masterInfeasible = false;
    }
  }
  // At least one row must have raised the value, otherwise equality with the rebuilt program could
  // hold for rows that do nothing.
  EXPECT_GT(changed, 0);
}

// Each of the three flags is raised alone and cleared before the next, so every failure has one
// cause. The result false means that no value was obtained.
TEST(ColgenTreeServicesTest, EvaluateMasterFailsOnAStopOrAnEarlierError) {
  PoolFixture f(23);
  // A value the master wouldn't produce, to show that a failed call leaves the output untouched.
  double value = -1;
  f.solver->masterError = true;
  EXPECT_FALSE(f.solver->evaluateMaster(value));
  EXPECT_EQ(value, -1);
  f.solver->masterError = false;
  f.solver->stopRequested = true;
  EXPECT_FALSE(f.solver->evaluateMaster(value));
  f.solver->stopRequested = false;
  f.solver->resyncRequested = true;
  EXPECT_FALSE(f.solver->evaluateMaster(value));
  f.solver->resyncRequested = false;
  ASSERT_TRUE(f.solver->evaluateMaster(value));
  EXPECT_NEAR(value, f.solver->master.getObjectiveValue(), 1e-9);
  // An infeasible master has no primal value.
  f.solver->master.setConstraintUpper(f.solver->fleetRow(), 0.0);
  // With no truck allowed the customers can't be visited. Setting both bounds pins the row at 0
  // whatever its lower bound was.
  f.solver->master.setConstraintLower(f.solver->fleetRow(), 0.0);
  ASSERT_TRUE(f.solver->evaluateMaster(value));
  EXPECT_EQ(value, kInf);
  EXPECT_TRUE(f.solver->masterInfeasible);
}

// Lowering the limit must drop exactly the columns that are later than it, keep the others in
// order, discard the pending columns, and give the fleet its full size back.
TEST(ColgenTreeServicesTest, LowerMaxLatenessDropsTheLaterColumnsAndResetsTheFleet) {
  std::mt19937 rng(51);
  vrp_instances::VrpInstanceOptions o;
  o.nbCustomers = 7;
  o.timeWindows = true;
  const auto inst = vrp_instances::makeVrpInstance(o, rng);
  const VrpModel& m = inst->model;
  ASSERT_TRUE(m.hasTimeWindows());
  VrpColGenSolver solver(m, 1e-6, 0);
  // Routes of every pair of customers in both orders: some are late.
  std::vector<VrpRoute> routes;
  for (std::uint32_t i = 0; i < inst->n; ++i)
    for (std::uint32_t j = 0; j < inst->n; ++j)
      if (i != j) routes.push_back({i, j});
  addRouteColumns(solver, routes);
  // Read from the master before the call, because the column positions shift once columns are
  // removed.
  std::vector<double> lateness;
  for (std::size_t p = 0; p < routes.size(); ++p)
    lateness.push_back(solver.master.getCoefficient(solver.latenessRow(), solver.masterColumn(static_cast<std::uint32_t>(p)))
                           .value_or(0.0));
  std::vector<double> sorted = lateness;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_GT(sorted.back(), 0.0);
  // A limit between two distinct late values.
  double limit = sorted.back() / 2;
  for (std::size_t k = 1; k < sorted.size(); ++k)
    if (sorted[k] > sorted[k - 1] && sorted[k - 1] > 0) {
      // The midpoint lies strictly between two values, so no column sits on the limit. For the
      // sorted values 0, 0, 4, 4, 10 the step from 0 to 4 is passed over and the limit becomes 7.
      limit = (sorted[k] + sorted[k - 1]) / 2;
      break;
    }
  std::vector<VrpRoute> kept;
  for (std::size_t p = 0; p < routes.size(); ++p)
    if (lateness[p] <= limit) kept.push_back(routes[p]);
  // Some route must be too late, or the removal wouldn't be exercised.
  ASSERT_LT(kept.size(), routes.size());
  // Together with the next two statements this puts the solver in a state the call has to undo: a
  // fleet cut down to one truck and a column still waiting.
  solver.master.setConstraintUpper(solver.fleetRow(), 1.0);
  solver.nbTrucks = 1;
  solver.pendingColumns.push_back(VrpColgenColumn{});
  const std::string text = traceVrp(3, [&] { solver.lowerMaxLateness(limit); });
  char expected[128];
  std::snprintf(expected, sizeof expected, "Max lateness lowered to %f in colgen solver\n", limit);
  EXPECT_EQ(text, kLine + expected);
  // Tells a running solve to start over from the changed master; evaluateMaster returns false
  // while it is set.
  EXPECT_TRUE(solver.resyncRequested);
  EXPECT_EQ(solver.maxLateness, limit);
  EXPECT_EQ(solver.master.getConstraintUpper(solver.latenessRow()), limit);
  EXPECT_EQ(solver.nbTrucks, m.nbTrucks());
  EXPECT_EQ(solver.master.getConstraintUpper(solver.fleetRow()), static_cast<double>(m.nbTrucks()));
  EXPECT_TRUE(solver.pendingColumns.empty());
  ASSERT_EQ(solver.columns.size(), kept.size());
  for (std::size_t p = 0; p < kept.size(); ++p) {
    EXPECT_EQ(solver.columns[p]->customers, kept[p]);
    EXPECT_LE(solver.master.getCoefficient(solver.latenessRow(), solver.masterColumn(static_cast<std::uint32_t>(p)))
                  .value_or(0.0),
              limit);
  }
}

// The sets of one capacity constraint as the set search returns them on
// the arc flows: (customers, boundary value) in rank order.
std::vector<std::pair<std::vector<std::uint32_t>, double>> searchSets(const VrpColGenSolver& solver, std::uint32_t k,
                                                                      std::int32_t maxSets) {
  const VrpModel& m = *solver.model;
  const std::uint32_t n = m.nbCustomers();
  // The search counts customers from 1, so slot 0 is only a filler.
  std::vector<double> demands(n + 1, 0.0);
  for (std::uint32_t c = 0; c < n; ++c) demands[c + 1] = m.capacityConstraints[k].demands[c];
  // The edge arrays also start at index 1. Each gets a dummy first entry, and the count passed on
  // below is the array size minus one.
  std::vector<std::int32_t> tails{0};
  std::vector<std::int32_t> heads{0};
  std::vector<double> values{0.0};
  for (std::uint32_t i = 1; i <= n; ++i)
    for (std::uint32_t j = 0; j <= n; ++j) {
      // Takes each undirected edge once: customer pairs only with j > i, and the depot edge
      // through j = 0.
      if (j != 0 && j <= i) continue;
      const double x = solver.arcFlows[i][j] + solver.arcFlows[j][i];
      if (x <= 1e-6) continue;
      tails.push_back(static_cast<std::int32_t>(i));
      // The search expects the depot as node n + 1, so with n = 8 the edge from customer 3 to the
      // depot is (3, 9).
      heads.push_back(static_cast<std::int32_t>(j == 0 ? n + 1 : j));
      values.push_back(x);
    }
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, maxSets);
  BRSET_Separate(static_cast<std::int32_t>(n), demands.data(), m.capacityConstraints[k].truckCapacity,
                 static_cast<std::int32_t>(tails.size()) - 1, tails.data(), heads.data(), values.data(),
                 solver.capacityCutPool, 3.0, maxSets, pool);
  std::vector<std::pair<std::vector<std::uint32_t>, double>> sets;
  for (std::int32_t r = 0; r < pool->size; ++r) {
    const CutRecord& record = *pool->slots[r];
    std::vector<std::uint32_t> members;
    for (std::int32_t e = 1; e <= record.nodeListSize; ++e)
      members.push_back(static_cast<std::uint32_t>(record.nodeList[e] - 1));
    // Sorted so that the members can be compared element by element with those of the decisions.
    std::sort(members.begin(), members.end());
    sets.emplace_back(members, record.rightHandSide);
  }
  // The pool is released by hand; the sets were copied out of its records before that.
  CUTPOOL_Free(&pool);
  return sets;
}

// No column generation is run: the flows are written into the solver directly and the candidates
// are compared with the set search called on the same flows. A wrong order, a wrong cut-off or
// swapped branches would each show up.
TEST(ColgenTreeServicesTest, BranchingSetCandidatesAreOrderedByTheirDistanceToThreeRoutes) {
  std::mt19937 rng(61);
  std::int32_t truncated = 0;
  std::int32_t candidatesSeen = 0;
  for (std::int32_t trial = 0; trial < 8; ++trial) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = 8 + static_cast<std::uint32_t>(trial % 3);
    o.nbCapacities = 2;
    const auto inst = vrp_instances::makeVrpInstance(o, rng);
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    // Fractional flows: half of each of two random sets of routes.
    const std::uint32_t n = inst->n;
    for (auto& row : solver.arcFlows) std::fill(row.begin(), row.end(), 0.0);
    // Each half visits every customer once with weight 0.5, so the total flow through a customer
    // is 1, while differing routes make the edges fractional.
    for (std::int32_t half = 0; half < 2; ++half) {
      std::vector<std::uint32_t> order(n);
      for (std::uint32_t c = 0; c < n; ++c) order[c] = c;
      std::shuffle(order.begin(), order.end(), rng);
      // Node 0 is the depot, so a 0 here means that the next customer opens a new route.
      std::uint32_t previous = 0;
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t node = order[k] + 1;
        solver.arcFlows[previous][node] += 0.5;
        // Routes of two to four customers.
        const bool last = k + 1 == n || rng() % 3 == 0;
        // A route is closed only when its current customer isn't its first one; a lone customer is
        // carried on instead.
        if (last && previous != 0) {
          solver.arcFlows[node][0] += 0.5;
          previous = 0;
        } else {
          previous = node;
        }
      }
      // The last customer may have just opened a route, which the loop leaves without its return
      // arc.
      if (previous != 0) solver.arcFlows[previous][0] += 0.5;
    }

    // The small limits force a selection among the sets, while 50 leaves room to keep them all in
    // search order.
    for (const std::int32_t limit : {1, 2, 3, 50}) {
      // What the call must give: the sets of both constraints in turn, by
      // closeness of their score to 0.5 when there are too many.
      struct Expected {
        std::vector<std::uint32_t> members;
        double score;
      };
      std::vector<Expected> expected;
      for (std::uint32_t k = 0; k < 2; ++k)
        for (const auto& set : searchSets(solver, k, limit)) expected.push_back({set.first, (set.second - 2) / 2});
      if (expected.size() > static_cast<std::size_t>(limit)) {
        ++truncated;
        // Ties keep the order of constraint and rank, so the sort must be stable. When the sets
        // fit within the limit no sorting happens.
        std::stable_sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
          return std::fabs(a.score - 0.5) < std::fabs(b.score - 0.5);
        });
        expected.resize(static_cast<std::size_t>(limit));
      }

      std::vector<BranchingCandidate> list;
      list.emplace_back();
      // A marked entry already in the list shows that the call appends behind it and neither
      // clears nor reorders what was there.
      list.front().fraction = 42;
      solver.branchingSetCandidates(list, limit);
      ASSERT_EQ(list.size(), expected.size() + 1);
      EXPECT_EQ(list.front().fraction, 42);
      EXPECT_EQ(list.front().first, nullptr);
      for (std::size_t e = 0; e < expected.size(); ++e) {
        const BranchingCandidate& c = list[e + 1];
        ++candidatesSeen;
        // The cast yields null for any other kind of decision, which the assertions below turn
        // into a failure.
        const auto* first = dynamic_cast<const VrpBcpSetBranching*>(c.first.get());
        const auto* second = dynamic_cast<const VrpBcpSetBranching*>(c.second.get());
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->type(), static_cast<std::int32_t>(VrpBcpDecisionType::Set));
        EXPECT_TRUE(first->storedAsGiven);
        EXPECT_TRUE(second->storedAsGiven);
        EXPECT_EQ(first->members, expected[e].members);
        EXPECT_EQ(second->members, expected[e].members);
        const auto size = static_cast<double>(expected[e].members.size());
        // With one visit per customer, the edges inside a set number its size minus half the
        // boundary. A set of 4 has 3 inner edges at boundary 2 and 2 at boundary 4, so the first
        // branch asks for at least 3 and the second for at most 2. A boundary of 3 gives 2.5 and
        // is excluded by both.
        EXPECT_EQ(first->atLeast, 1);
        EXPECT_EQ(first->bound, size - 1);
        EXPECT_EQ(second->atLeast, 0);
        EXPECT_EQ(second->bound, size - 2);
        EXPECT_EQ(c.fraction, expected[e].score);
        // The boundary value is the flow across the set.
        std::vector<bool> in(n + 1, false);
        // Position 0 stays false, so the depot is always outside the set and its arcs count as
        // crossing.
        for (const std::uint32_t v : expected[e].members) in[v + 1] = true;
        double boundary = 0;
        for (std::uint32_t i = 0; i <= n; ++i)
          for (std::uint32_t j = 0; j <= n; ++j)
            if (in[i] != in[j]) boundary += solver.arcFlows[i][j];
        EXPECT_NEAR(c.fraction, (boundary - 2) / 2, 1e-6);
      }
    }
  }
  // Both the selection by score and the checks of single candidates must have run at least once
  // over the trials.
  EXPECT_GT(truncated, 0);
  EXPECT_GT(candidatesSeen, 0);
}

}  // namespace colgen_tree_services_test
}  // namespace vorlan
