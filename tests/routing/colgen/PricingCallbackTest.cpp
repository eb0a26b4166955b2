/*
 * Drives a VrpColgenPricingCallback against a real VrpColGenSolver built on small generated
 * instances, and checks what it leaves in the solver's pendingColumns. The first tests feed paths,
 * bounds and stop flags in by hand, so the acceptance threshold, the column count and the flags
 * can be checked in isolation. The last one runs a bucket labeling with the callback, hands it the
 * resulting routes and prices the columns again independently. Paths are in pricing vertices, with
 * 0 the source, 1 the sink and customer c at c + 2, while columns hold customer indices.
 */
#include "routing/colgen/PricingCallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "routing/colgen/OneDirectionalLabeling.h"
#include "routing/colgen/PricingTestData.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/VrpColGenSolver.h"

namespace vorlan {
namespace pricing_callback_test {

using vrp_instances::makeVrpInstance;
using vrp_instances::VrpInstanceOptions;

// Both the bound of a column added by newPath and finalBoundValue before any finalBound call are
// expected to have this value.
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Five customers plus the two depot vertices give the seven pricing vertices that the matrices and
// paths below rely on; a fixed seed makes each instance repeatable.
std::unique_ptr<vrp_instances::VrpInstance> smallInstance(std::uint32_t nbTypes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  VrpInstanceOptions o;
  o.nbCustomers = 5;
  o.nbTruckTypes = nbTypes;
  return makeVrpInstance(o, rng);
}

struct NewPathCase {
  double reported;
  bool withInput;
  // Sum of the arc reduced costs of the path 0, 3, 4, 1 in the input.
  double arcs[3];
  bool added;
};

// The path's reduced cost decides first; a non-improving one is priced
// again under the pricing input, when there is one.
TEST(VrpColgenPricingCallback, NewPathAddsImprovingColumns) {
  // The threshold -0.0001 is inclusive: arcs of -0.00005 twice sum to exactly that and are
  // accepted, while -0.00009 is not. In the second row the -5 has no effect because no input is
  // passed, and in the last the reported -2 wins over arcs summing to 3.
  const std::vector<NewPathCase> cases = {
      {-0.0001, false, {0, 0, 0}, true},
      {-0.00009, false, {-5, 0, 0}, false},
      {-0.00009, true, {-0.00005, -0.00005, 0}, true},
      {-0.00009, true, {-0.00005, -0.00004, 0}, false},
      {3.0, true, {-1.0, 0.5, 0.2}, true},
      {3.0, true, {-1.0, 0.5, 0.6}, false},
      {-2.0, true, {1.0, 1.0, 1.0}, true},
  };
  const auto inst = smallInstance(2, 7);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  for (const NewPathCase& c : cases) {
    ColgenPricingInput input;
    input.matrices = ReducedCostMatrices(2, 7, 100.0);
    // The first index is the truck type and must match the type 1 given to the callback, or the
    // second pricing would not see these costs.
    input.matrices.at(1, 0, 3) = c.arcs[0];
    input.matrices.at(1, 3, 4) = c.arcs[1];
    input.matrices.at(1, 4, 1) = c.arcs[2];
    // One solver serves all cases, so columns left from the previous one would spoil the count.
    solver.pendingColumns.clear();
    VrpColgenPricingCallback callback(&solver, 1, c.withInput ? &input : nullptr);
    callback.newPath({0, 3, 4, 1}, c.reported);
    const std::string where = "reported " + std::to_string(c.reported) + " input " + std::to_string(c.withInput);
    ASSERT_EQ(solver.pendingColumns.size(), c.added ? 1u : 0u) << where;
    if (!c.added) continue;
    const VrpColgenColumn& column = solver.pendingColumns[0];
    EXPECT_EQ(column.truckType, 1) << where;
    // Depots are dropped and vertices shifted by two: 0, 3, 4, 1 becomes customers 1 and 2.
    EXPECT_EQ(column.customers, (std::vector<std::uint32_t>{1, 2})) << where;
    EXPECT_EQ(column.bound, kMinusInf) << where;
  }
}

TEST(VrpColgenPricingCallback, EnoughPathsAtFiftyPendingColumns) {
  const auto inst = smallInstance(1, 8);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  VrpColgenPricingCallback callback(&solver, 0, nullptr);
  // The customer vertex cycles through 2 to 6, so routes repeat; 49 calls must still give 49
  // columns, duplicates included.
  for (int i = 0; i < 49; ++i) callback.newPath({0, 2 + i % 5, 1}, -1.0);
  ASSERT_EQ(solver.pendingColumns.size(), 49u);
  EXPECT_FALSE(callback.enoughPaths());
  callback.newPath({0, 2, 1}, 0.5);  // not improving: nothing added
  EXPECT_FALSE(callback.enoughPaths());
  callback.newPath({0, 3, 2, 1}, -0.25);
  EXPECT_EQ(solver.pendingColumns.size(), 50u);
  EXPECT_TRUE(callback.enoughPaths());
}

TEST(VrpColgenPricingCallback, FinalBoundKeepsTheLargest) {
  const auto inst = smallInstance(1, 9);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  VrpColgenPricingCallback callback(&solver, 0, nullptr);
  EXPECT_EQ(callback.finalBoundValue, kMinusInf);
  callback.finalBound(-5);
  callback.finalBound(-7);
  EXPECT_EQ(callback.finalBoundValue, -5);
  callback.finalBound(-4.5);
  EXPECT_EQ(callback.finalBoundValue, -4.5);
}

TEST(VrpColgenPricingCallback, TickPassesOnStopRequests) {
  struct FlagCase {
    bool stop;
    bool resync;
  };
  const auto inst = smallInstance(1, 10);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  VrpColgenPricingCallback callback(&solver, 0, nullptr);
  // The same callback is reused while the flags change, so tick has to read them from the solver
  // on every call.
  for (const FlagCase c : {FlagCase{false, false}, FlagCase{true, false}, FlagCase{false, true}, FlagCase{true, true}}) {
    solver.stopRequested = c.stop;
    solver.resyncRequested = c.resync;
    EXPECT_EQ(callback.tick(), c.stop || c.resync) << c.stop << c.resync;
  }
  solver.stopRequested = false;
  solver.resyncRequested = false;
}

// The routes of a labeling handed to the callback become exactly the
// pending columns of reduced cost at most -0.0001 under the labeling's
// duals, each with its true reduced cost; a stop request ends the run.
TEST(VrpColgenPricingCallback, LabelingRoutesBecomePendingColumns) {
  std::mt19937 rng(4506);
  for (int round = 0; round < 6; ++round) {
    VrpInstanceOptions o;
    o.nbCustomers = 6;
    const auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    VrpColGenSolver solver(m, 1e-4, 0);
    const double capacity = m.truckFormats[m.truckTypes[0].formatIndex].capacities[0];
    // Eight vertices are six customers and two depots. Without time, capacity is the sole resource
    // of the profile.
    const RcspBucketGraph graph(8, 10, pricing_test_data::modelProfile(m, capacity, false));
    ColgenPricingInput input;
    input.matrices = ReducedCostMatrices(1, 8);
    const std::vector<double> rc = pricing_test_data::randomReducedCosts(m, rng);
    // The generated costs are a flat row-major array, so arc 3 to 4 sits at 3 * 8 + 4 = 28;
    // forbidden arcs are infinite.
    for (std::int32_t u = 0; u < 8; ++u)
      for (std::int32_t w = 0; w < 8; ++w) input.matrices.at(0, u, w) = rc[static_cast<std::size_t>(u * 8 + w)];
    const RcspCostMatrix view(input.matrices.matrix(0));
    RcspBucketLabeling labeling(graph, view, &input.cutTables, 0.0, 0.0);
    VrpColgenPricingCallback callback(&solver, 0, &input);
    ASSERT_FALSE(labeling.runFull(callback));
    std::size_t improving = 0;
    for (const RcspRoute& r : labeling.routes()) {
      callback.newPath(r.vertices, r.reducedCost);
      improving += r.reducedCost <= -0.0001 ? 1 : 0;
    }
    // Routes above the threshold are priced again from the input, so the counts agree only if that
    // second pricing rejects them too.
    ASSERT_EQ(solver.pendingColumns.size(), improving) << inst->text();
    for (const VrpColgenColumn& column : solver.pendingColumns)
      EXPECT_LE(routeReducedCost(column.customers, m, view, input.cutTables, 0.0), -0.0001) << inst->text();
    solver.stopRequested = true;
    EXPECT_TRUE(labeling.runFull(callback));
  }
}

}  // namespace pricing_callback_test
}  // namespace vorlan
