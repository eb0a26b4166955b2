// The heterogeneous-fleet linearization: the decisions and route rows of
// small fleets, the per-truck load sums, the collection reads answered by
// the assignments, the refusal of a broken record, and an oracle that
// solves the rows of random small fleets of distinct trucks with the MIP
// facade against the brute-force optimum over every assignment of the
// customers to the trucks and every order.
#include "presolve/routing/RoutingHeterogeneousReformulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PActionError.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace routing_heterogeneous_test {

using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kF = subvalue::kFloat;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Key 0 is the one the reformulator looks up in a uniform table: the broken-record cases further
// down store uniform data under key 4 and expect an action error. Per-truck tables go through
// Fleet::perTruck instead, which keys them by truck.
template <class T>
FleetData<T> shared(T value) {
  FleetData<T> data;
  data.entries.emplace(0, std::move(value));
  data.uniform = true;
  return data;
}

// k lists over n customers under a partition and the problem record the
// registration makes of them: positions [0, n - 1], list sizes [0, n].
struct Fleet {
  // Declaration order matters here, since members are initialised in this order: preprocessor
  // takes model and b takes dag, so each must follow the object it refers to.
  BModel model;
  Preprocessor preprocessor{model};
  PDag dag;
  Builder b{dag};
  RoutingProblemData problem;

  Fleet(std::uint32_t k, std::uint32_t n) {
    const PNode family = addCollectionFamily(dag, n);
    for (std::uint32_t r = 0; r < k; ++r) {
      const PNode list = rewrite_test::namedList(b, "L" + std::to_string(r), n);
      list.setFailable(false);
      family.addOperand(list);
      problem.lists.push_back(list);
      // A truck is known by two numbers that must not be mixed. Its key, used in per-truck tables
      // and in the assignment records, is the list's model index; its place r in the family is
      // filed under the list's node index.
      problem.listExpressionIndices.push_back(static_cast<std::int32_t>(list.modelIndex()));
      problem.listPositions[list.index] = r;
    }
    const PNode partition = b.op(kind::kPartition, kB, {family});
    dag.addConstraint(partition);
    problem.rootNode = partition;
    problem.nbRoutes = k;
    problem.nbItems = n;
    problem.countRange = {0, n};
    // Over no customer there is no valid position, so the interval is the empty one. The cast
    // comes before the subtraction because n is unsigned: 0 - 1 in 32 bits would wrap to
    // 4294967295 instead of giving -1.
    problem.positionIntervals.assign(n, n >= 1 ? Int64Interval{0, std::int64_t(n) - 1} : Int64Interval::empty());
  }

  std::uint32_t key(std::uint32_t t) const { return static_cast<std::uint32_t>(problem.listExpressionIndices[t]); }
  // One term per route, standing for what the model reads of the list.
  std::vector<PNode> routeTerms() {
    // The count nodes are mere placeholders. The costs come from the tables of the descriptor that
    // holds these terms, and after a run the tests expect the terms to be marked for removal.
    std::vector<PNode> terms;
    for (const PNode list : problem.lists) terms.push_back(b.op(kind::kCount, kI, {list}));
    return terms;
  }
  PNode sumOf(const std::vector<PNode>& terms) { return b.op(kind::kSum, kI, terms); }
  // Per truck t, the load sum(L_t, q) within [lower[t], upper[t]].
  PNode addLoads(const std::vector<double>& demands, const std::vector<double>& upper,
                 const std::vector<double>& lower) {
    // sumNodes, routeKeys and the two bound tables must describe the trucks in the same order. The
    // descriptor keeps handles to the sum nodes, so after a run a test can reach the rewritten
    // load of truck t through itemSums[0].sumNodes[t].
    ItemSumDescriptor sums;
    const PNode weights = addConstArray(dag, kF, demands);
    sums.arrayIndex = weights.index;
    std::vector<std::uint32_t> keys;
    for (std::uint32_t t = 0; t < problem.lists.size(); ++t) {
      const PNode s = b.op(kind::kSum, kF, {problem.lists[t], weights});
      s.setFailable(false);
      s.setBounds({lower[t], upper[t]});
      // Both sides are marked as restrictions, so each load acts as a constraint on its own
      // without being added to the graph's constraints. The capacity test checks that the marks
      // outlive the rewrite.
      dag.setRestrictionMarks(s.index, kMarkLower | kMarkUpper);
      sums.sumNodes.push_back(s);
      sums.routeKeys.push_back(key(t));
      keys.push_back(key(t));
    }
    sums.itemValues = demands;
    sums.upperBounds = doubleTable(upper, keys);
    sums.lowerBounds = doubleTable(lower, keys);
    problem.itemSums.push_back(sums);
    return weights;
  }
  template <class T>
  FleetData<T> perTruck(const std::vector<T>& values, bool uniform) {
    // For alike trucks the values of the other trucks are dropped and only the first set is
    // stored. Otherwise each truck has an entry under its model index, not under its position t.
    if (uniform) return shared(values[0]);
    FleetData<T> data;
    for (std::uint32_t t = 0; t < values.size(); ++t) data.entries.emplace(key(t), values[t]);
    return data;
  }

  void run(LinearizationState& state, PNodeRemovalSet& removal, HeterogeneousFormulation* out = nullptr) {
    RoutingHeterogeneousReformulator r(preprocessor, dag, problem, removal, 1e6);
    EXPECT_EQ(r.name(), "RoutingHeterogeneousReformulator");
    r.run(state, problem);
    // The reformulator is local to this call, so the formulation is assigned to the caller's
    // object before it goes out of scope. The handles inside stay usable because they point into
    // the fleet's own graph, which outlives the call.
    if (out != nullptr) *out = r.formulation();
  }
};

std::vector<std::uint32_t> operandIndices(PNode node) {
  std::vector<std::uint32_t> out;
  for (const PNode o : node.operands()) out.push_back(o.index);
  return out;
}

std::vector<double> coefficientsOf(PNode node) {
  std::vector<double> out;
  for (std::uint32_t s = 0; s < node.operandCount(); ++s) out.push_back(node.coefficient(s));
  return out;
}

// The new nodes of `type` whose operands are exactly `operands`, in order.
std::vector<PNode> findNodes(PDag& dag, std::uint32_t from, NodeKind type, const std::vector<PNode>& operands) {
  // Nodes are compared by index and in order, so {r, y} does not match {y, r}. Callers assert on
  // the size of the result, which catches a row made twice as well as a missing one. With from = 0
  // the whole graph is scanned.
  std::vector<std::uint32_t> want;
  for (const PNode o : operands) want.push_back(o.index);
  std::vector<PNode> found;
  for (std::uint32_t i = from; i < dag.nodeCount(); ++i) {
    const PNode node{&dag, i};
    if (node.type() == type && operandIndices(node) == want) found.push_back(node);
  }
  return found;
}

// The arcs ((n + 1)², the diagonal fixed, each filed), the assignments
// (n·k, each filed under its list's truck key), the ranks, the
// n(n - 1)·k linking rows and the k truck-start rows of n products; over
// no customer only the fixed arc x(0, 0) is made.
TEST(RoutingHeterogeneousReformulator, DecisionsAndRouteRows) {
  struct Case {
    std::uint32_t n, k;
  };
  // For n = 3 and k = 2 this means 16 arcs, 6 assignments, 12 linking rows and 2 truck-start rows.
  // The case n = 0 covers the empty problem, where the arc table is still 1 by 1.
  for (const Case c : {Case{0, 2}, Case{1, 1}, Case{3, 2}, Case{4, 3}}) {
    SCOPED_TRACE("n = " + std::to_string(c.n) + ", k = " + std::to_string(c.k));
    Fleet f(c.k, c.n);
    // The number comes back as the first field of every linked record checked below and as the key
    // under which the lists of the structure are filed.
    f.problem.id = 6;
    // Taken before the run, so the row searches below see only nodes the reformulator creates and
    // not the ones the fixture built.
    const std::uint32_t first = f.dag.nodeCount();
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    HeterogeneousFormulation v;
    f.run(state, removal, &v);
    ASSERT_EQ(v.arcs.size(), c.n + 1);
    for (std::uint32_t i = 0; i <= c.n; ++i) {
      ASSERT_EQ(v.arcs[i].size(), c.n + 1);
      for (std::uint32_t j = 0; j <= c.n; ++j) {
        const PNode x = v.arcs[i][j].node;
        EXPECT_EQ(x.type(), kind::kBoolean);
        EXPECT_FALSE(x.isFailable());
        // Index n stands for the depot, and indices below n are customers. The diagonal is fixed
        // by its upper bound of 0, including the depot's own x(n, n), rather than left out, so the
        // table stays square.
        EXPECT_EQ(x.upper(), i == j ? 0 : 1) << i << " " << j;
        EXPECT_EQ(state.routingRecord().arcVar(x.index),
                  (LinkedVariable{6, std::int32_t(i), std::int32_t(j), std::int32_t(x.index)}));
      }
    }
    ASSERT_EQ(v.assignments.size(), c.n);
    for (std::uint32_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(v.assignments[i].size(), c.k);
      for (std::uint32_t t = 0; t < c.k; ++t) {
        const AssignmentVariable& y = v.assignments[i][t];
        // The assignment carries the truck's key, while the column t of the table is its position
        // in the family. Code that goes from a decision back to a list must use the key.
        EXPECT_EQ(y.truck, f.problem.listExpressionIndices[t]);
        EXPECT_EQ(y.node.type(), kind::kBoolean);
        EXPECT_EQ(state.routingRecord().assignmentVar(y.node.index),
                  (LinkedVariable{6, y.truck, std::int32_t(i), std::int32_t(y.node.index)}));
      }
    }
    EXPECT_EQ(v.ranks.size(), c.n);
    EXPECT_TRUE(v.capacityLoads.empty());
    EXPECT_TRUE(v.routeLabels.empty());
    // A linking row says y(i, t) - y(j, t) + x(i, j) + x(j, i) <= 1. If either arc between i and j
    // is used and truck t serves i but not j, the left side is 1 - 0 + 1 = 2, which breaks it.
    // Both ordered pairs have a row, so neighbours end up on the same truck.
    std::size_t linking = 0, starts = 0;
    for (std::uint32_t i = 0; i < c.n; ++i) {
      for (std::uint32_t j = 0; j < c.n; ++j) {
        if (i == j) continue;
        for (std::uint32_t t = 0; t < c.k; ++t) {
          const auto rows = findNodes(
              f.dag, first, kind::kScalarSum,
              {v.assignments[i][t].node, v.assignments[j][t].node, v.arcs[i][j].node, v.arcs[j][i].node});
          ASSERT_EQ(rows.size(), 1u);
          EXPECT_EQ(coefficientsOf(rows[0]), (std::vector<double>{1, -1, 1, 1}));
          EXPECT_EQ(rows[0].upper(), 1);
          linking += rows.size();
        }
      }
    }
    // Truck-start rows are recognised by shape: a weighted sum of exactly n operands, all of them
    // products. Without the test on n, a weighted sum with no operands would pass as such a row,
    // because the check over its operands holds trivially.
    for (std::uint32_t i = first; i < f.dag.nodeCount() && c.n > 0; ++i) {
      const PNode row{&f.dag, i};
      if (row.type() != kind::kScalarSum || row.operandCount() != c.n) continue;
      bool products = true;
      for (const PNode o : row.operands()) products = products && o.type() == kind::kProduct;
      if (!products) continue;
      ++starts;
      EXPECT_EQ(row.upper(), 1);
      // The rows are matched to trucks by order of creation: the first one found belongs to truck
      // 0, the next to truck 1. Making them in another order would fail here although the model
      // would be equivalent.
      const std::uint32_t t = static_cast<std::uint32_t>(starts - 1);
      for (std::uint32_t cst = 0; cst < c.n; ++cst) {
        // Each product is y(c, t) times x(n, c), which is 1 when truck t opens its route with
        // customer c. An upper bound of 1 on their sum therefore lets a truck leave the depot at
        // most once.
        EXPECT_EQ(operandIndices(row.operand(cst)),
                  (std::vector<std::uint32_t>{v.assignments[cst][t].node.index, v.arcs[c.n][cst].node.index}));
        EXPECT_EQ(row.operand(cst).value(), 1);
      }
    }
    // The inner choice keeps the unsigned factor from wrapping for n = 0. For n = 4 and k = 3 the
    // count is 4 * 3 * 3 = 36.
    EXPECT_EQ(linking, std::size_t(c.n) * (c.n - (c.n > 0 ? 1 : 0)) * c.k);
    EXPECT_EQ(starts, c.n > 0 ? c.k : 0);
    // The lists, the family and the partition go.
    for (const PNode l : f.problem.lists) EXPECT_TRUE(removal.contains(l));
    EXPECT_TRUE(removal.contains(f.problem.rootNode));
    EXPECT_TRUE(removal.contains(f.problem.rootNode.operand(0)));
    EXPECT_EQ(state.routingRecord().listsOfStructure().at(6).size(), c.k);
  }
}

// One truck: every customer's assignment count holds y(c, 0) alone at
// [1, 1], and the used-route count stays [0, k] for any truck count.
TEST(RoutingHeterogeneousReformulator, OneTruckTakesEveryCustomer) {
  for (const std::uint32_t k : {1u, 2u}) {
    SCOPED_TRACE("k = " + std::to_string(k));
    Fleet f(k, 3);
    // This replaces the default list sizes {0, 3}. The used-route count checked at the end still
    // has lower bound 0, so the minimum list size does not carry over to it.
    f.problem.countRange = {1, 3};
    const std::uint32_t first = f.dag.nodeCount();
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    HeterogeneousFormulation v;
    f.run(state, removal, &v);
    for (std::uint32_t c = 0; c < 3; ++c) {
      std::vector<PNode> ys;
      for (std::uint32_t t = 0; t < k; ++t) ys.push_back(v.assignments[c][t].node);
      const auto one = findNodes(f.dag, first, kind::kSum, ys);
      ASSERT_EQ(one.size(), 1u);
      EXPECT_EQ(one[0].lower(), 1);
      EXPECT_EQ(one[0].upper(), 1);
    }
    // Every used route comes back to the depot once, so the arcs x(i, n) with n = 3 count the
    // trucks in use.
    std::vector<PNode> into;
    for (std::uint32_t i = 0; i < 3; ++i) into.push_back(v.arcs[i][3].node);
    const auto used = findNodes(f.dag, first, kind::kSum, into);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].lower(), 0);
    EXPECT_EQ(used[0].upper(), double(k));
  }
}

// Capacities 10 and 20 give two sums over the same demands (a zero demand
// kept), each under its own bounds; the demand array leaves.
TEST(RoutingHeterogeneousReformulator, EachTruckKeepsItsCapacity) {
  Fleet f(2, 3);
  // Truck 0 with capacity 10 can take customer 0 (demand 9) but not customer 2 (demand 14). Truck
  // 1 with capacity 20 can take either of them but not both, since 9 + 14 = 23. A single shared
  // bound could not express this.
  const PNode weights = f.addLoads({9, 0, 14}, {10, 20}, {0, 2});
  LinearizationState state(f.dag);
  PNodeRemovalSet removal;
  HeterogeneousFormulation v;
  f.run(state, removal, &v);
  const std::vector<double> upper = {10, 20}, lower = {0, 2};
  for (std::uint32_t t = 0; t < 2; ++t) {
    // The handle is the one addLoads created: the load is rewritten in place, from a sum over a
    // list to a weighted sum over assignments. Whatever refers to the node thus keeps a valid
    // reference.
    const PNode load = f.problem.itemSums[0].sumNodes[t];
    EXPECT_EQ(load.type(), kind::kScalarSum);
    EXPECT_EQ(load.subValueType(), kF);
    EXPECT_EQ(operandIndices(load), (std::vector<std::uint32_t>{v.assignments[0][t].node.index,
                                                                 v.assignments[1][t].node.index,
                                                                 v.assignments[2][t].node.index}));
    // The middle coefficient of 0 stays as an operand, so operand position c is still customer c.
    EXPECT_EQ(coefficientsOf(load), (std::vector<double>{9, 0, 14}));
    EXPECT_EQ(load.upper(), upper[t]);
    EXPECT_EQ(load.lower(), lower[t]);
    EXPECT_EQ(load.restrictionMarks() & (kMarkLower | kMarkUpper), kMarkLower | kMarkUpper);
    EXPECT_FALSE(removal.contains(load));
  }
  EXPECT_TRUE(removal.contains(weights));
}

// What the model reads of the lists: count(L1) becomes the sum of its
// assignments, contains(L0, 2) the assignment y(2, 0), index_of(L1, 1) an
// integer decision in [-1, n - 1] tied to rank(1) and y(1, 1), and
// index_of(L0, 9) the constant -1.
TEST(RoutingHeterogeneousReformulator, CollectionReadsBecomeAssignments) {
  // Each collection read gets a reader that survives the run: a comparison for the count and two
  // objective sums for the rest. The checks then look at what those readers hold as operands,
  // which shows that the replacement was wired in and not just created.
  Fleet f(2, 3);
  const PNode count = f.b.op(kind::kCount, kI, {f.problem.lists[1]});
  const PNode countLeq = f.b.op(kind::kLeq, kB, {count, f.b.constant(2)});
  f.dag.addConstraint(countLeq);
  const PNode contains = f.b.op(kind::kContains, kB, {f.problem.lists[0], f.b.constant(2)});
  const PNode objective = f.b.op(kind::kSum, kI, {contains});
  const PNode position = f.b.op(kind::kIndexOf, kI, {f.problem.lists[1], f.b.constant(1)});
  const PNode outside = f.b.op(kind::kIndexOf, kI, {f.problem.lists[0], f.b.constant(9)});
  const PNode total = f.b.op(kind::kSum, kI, {position, outside});
  f.dag.addObjective(objective, 0);
  f.dag.addObjective(total, 0);
  LinearizationState state(f.dag);
  PNodeRemovalSet removal;
  HeterogeneousFormulation v;
  f.run(state, removal, &v);
  for (const PNode gone : {count, contains, position, outside}) EXPECT_TRUE(removal.contains(gone)) << gone.toString();
  // Each reader now reads the replacement.
  const PNode countNow = countLeq.operand(0);
  EXPECT_NE(countNow, count);
  std::vector<std::uint32_t> ys;
  for (std::uint32_t c = 0; c < 3; ++c) ys.push_back(v.assignments[c][1].node.index);
  std::vector<std::uint32_t> read = operandIndices(countNow);
  EXPECT_EQ(read, ys) << countNow.toString();
  // No extra row is needed for contains: the assignment is already a 0-1 decision that is 1
  // exactly when truck 0 serves customer 2.
  EXPECT_EQ(objective.operand(0), v.assignments[2][0].node);
  const PNode r = total.operand(0);
  EXPECT_EQ(r.type(), kind::kInteger);
  EXPECT_EQ(r.lower(), -1);
  EXPECT_EQ(r.upper(), 2);
  const PNode minusOne = total.operand(1);
  EXPECT_EQ(minusOne.type(), kind::kConstant);
  EXPECT_EQ(minusOne.value(), -1);
  // The three rows of the position: r - 3 y <= -1, r - rank <= 0,
  // r - rank - 3 y >= -3.
  const PNode y = v.assignments[1][1].node;
  const PNode rank = v.ranks[1].node;
  // With y = 1 and rank = 2 the rows give r <= 2, r <= 2 and r >= 2 + 3 - 3 = 2, so r is the rank.
  // With y = 0 the first gives r <= -1 and the lower bound of the decision does the rest; the
  // third asks only r >= rank - 3, which is at most -1 because ranks end at 2.
  const auto off = findNodes(f.dag, 0, kind::kScalarSum, {r, y});
  const auto below = findNodes(f.dag, 0, kind::kScalarSum, {r, rank});
  const auto on = findNodes(f.dag, 0, kind::kScalarSum, {r, rank, y});
  ASSERT_EQ(off.size(), 1u);
  ASSERT_EQ(below.size(), 1u);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(coefficientsOf(off[0]), (std::vector<double>{1, -3}));
  EXPECT_EQ(off[0].upper(), -1);
  EXPECT_EQ(coefficientsOf(below[0]), (std::vector<double>{1, -1}));
  EXPECT_EQ(below[0].upper(), 0);
  EXPECT_EQ(coefficientsOf(on[0]), (std::vector<double>{1, -1, -3}));
  EXPECT_EQ(on[0].lower(), -3);
  for (const PNode l : f.problem.lists) EXPECT_TRUE(removal.contains(l));
}

// Each arc's price is the least distance over the trucks plus each
// truck's excess on the tail customer's assignment (no operand for a
// truck at the least value, none at all for alike trucks); the depot legs
// come back first, then out, each on its customer's assignments.
TEST(RoutingHeterogeneousReformulator, DistancePricesReadTheServingTruck) {
  struct Price {
    // The price of an arc is least plus the sum of excess[i] * y(tail, trucks[i]). The two vectors
    // run in parallel and list only the trucks dearer than the cheapest one.
    double least;
    std::vector<std::uint32_t> trucks;  // y(tail, t) operands, in order
    std::vector<double> excess;
  };
  struct Case {
    const char* name;
    bool uniform;
    std::vector<Price> arcs;  // (0, 1), (1, 0)
    std::vector<Price> legs;  // (0, n), (1, n), (n, 0), (n, 1)
  };
  // Arc (0, 1) costs 5 on truck 0 and 3 on truck 1, giving least 3 and an excess of 2 on y(0, 0).
  // Leg (1, n) costs 2.5 and 2, giving least 2 and 0.5 on y(1, 0). Leg (n, 0) costs 0 on both
  // trucks, so it has no assignment operand. The alike case uses truck 0's values alone.
  const std::vector<Case> cases = {
      {"distinct trucks", false, {{3, {0}, {2}}, {7, {1}, {2}}},
       {{1, {1}, {3}}, {2, {0}, {0.5}}, {0, {}, {}}, {6, {0}, {1}}}},
      {"alike trucks", true, {{5, {}, {}}, {7, {}, {}}}, {{1, {}, {}}, {2.5, {}, {}}, {0, {}, {}}, {7, {}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fleet f(2, 2);
    ArcDistanceDescriptor d;
    d.terms = f.routeTerms();
    d.sumNode = f.sumOf(d.terms);
    d.distances = f.perTruck(std::vector<DoubleMatrix>{{{0, 5}, {7, 0}}, {{0, 3}, {9, 0}}}, c.uniform);
    f.problem.arcDistances.push_back(d);
    DepotDistanceDescriptor legs;
    legs.terms = f.routeTerms();
    legs.sumNode = f.sumOf(legs.terms);
    legs.fromDepot = f.perTruck(std::vector<std::vector<double>>{{0, 7}, {0, 6}}, c.uniform);
    legs.toDepot = f.perTruck(std::vector<std::vector<double>>{{1, 2.5}, {4, 2}}, c.uniform);
    f.problem.depotDistances.push_back(legs);
    f.dag.addObjective(f.sumOf({d.sumNode, legs.sumNode}), 0);
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    HeterogeneousFormulation v;
    f.run(state, removal, &v);
    // A failed ASSERT inside this lambda leaves the lambda only, so the second check still runs
    // and reports its own sum.
    const auto check = [&](PNode sum, const std::vector<Price>& prices, const std::vector<std::pair<int, int>>& arcs,
                           const std::vector<std::uint32_t>& tails) {
      EXPECT_EQ(sum.type(), kind::kScalarSum);
      ASSERT_EQ(sum.operandCount(), prices.size()) << sum.toString();
      for (std::size_t p = 0; p < prices.size(); ++p) {
        SCOPED_TRACE("term " + std::to_string(p));
        const PNode product = sum.operand(static_cast<std::uint32_t>(p));
        EXPECT_EQ(sum.coefficient(static_cast<std::uint32_t>(p)), 1);
        ASSERT_EQ(product.type(), kind::kProduct);
        EXPECT_EQ(product.value(), 1);
        ASSERT_EQ(product.operandCount(), 2u);
        // The arc decision is the first factor and the price the second. When truck 0 drives (0,
        // 1), the product is 1 * (3 + 2 * 1) = 5, its true distance; when truck 1 does, it is 3.
        EXPECT_EQ(product.operand(0), v.arcs[arcs[p].first][arcs[p].second].node);
        const PNode price = product.operand(1);
        EXPECT_EQ(price.type(), kind::kScalarSum);
        EXPECT_EQ(price.value(), prices[p].least);
        std::vector<std::uint32_t> ys;
        for (const std::uint32_t t : prices[p].trucks) ys.push_back(v.assignments[tails[p]][t].node.index);
        EXPECT_EQ(operandIndices(price), ys);
        EXPECT_EQ(coefficientsOf(price), prices[p].excess);
      }
    };
    check(d.sumNode, c.arcs, {{0, 1}, {1, 0}}, {0, 1});
    // The last argument names the customer whose assignments price the leg. For the legs out of
    // the depot, (n, 0) and (n, 1), that is the customer reached, because the depot has no
    // assignment of its own.
    check(legs.sumNode, c.legs, {{0, 2}, {1, 2}, {2, 0}, {2, 1}}, {0, 1, 0, 1});
    for (const PNode t : d.terms) EXPECT_TRUE(removal.contains(t));
  }
}

// Time windows: a pair that only the slow truck cannot serve in time keeps
// its arc and gets a row whose assignment terms charge the slow truck its
// extra travel; a route opening with a customer waits for its truck's leg
// from the depot. With alike trucks every assignment coefficient is 0.
TEST(RoutingHeterogeneousReformulator, TravelTimesEnterThroughTheAssignments) {
  struct Case {
    bool uniform;
    bool back;                 // the row holds x(1, 0)
    std::vector<double> pair;  // start0, start1, x(0, 1)[, x(1, 0)], y(0, 0), y(0, 1)
    double pairUpper;
    std::vector<double> departure;  // start0, x(n, 0), y(0, 0), y(0, 1)
    double departureUpper;
  };
  // For distinct trucks x(0, 1) = 1 leaves s0 - s1 + 18 y(0, 1) <= 28 - 31 = -3: a gap of 3
  // (service 1, travel 2) for truck 0 and 21 for truck 1. With x(0, 1) = 0 the row is slack, as 10
  // - 0 + 18 = 28. The departure row gives s0 >= 1 on truck 0 and s0 >= 5 on truck 1.
  for (const Case& c : {Case{false, false, {1, -1, 31, 0, 18}, 28, {-1, 5, 0, 4}, 4},
                        Case{true, true, {1, -1, 13, 7, 0, 0}, 10, {-1, 1, 0, 0}, 0}}) {
    SCOPED_TRACE(c.uniform ? "alike trucks" : "distinct trucks");
    Fleet f(2, 2);
    TimeWindowDescriptor w;
    w.latenessTerms = f.routeTerms();
    w.sumNode = f.sumOf(w.latenessTerms);
    w.readyTimes = {0, 0};
    w.dueTimes = {40, 40};
    w.serviceTimes = {1, 1};
    // This vector has n + 1 entries, one more than the other per-customer vectors.
    w.latestStarts = {10, 10, 30};
    w.hasLateness = true;
    w.travelTimes = f.perTruck(std::vector<DoubleMatrix>{{{0, 2}, {2, 0}}, {{0, 20}, {20, 0}}}, c.uniform);
    w.fromDepotTimes = f.perTruck(std::vector<std::vector<double>>{{1, 1}, {5, 5}}, c.uniform);
    w.toDepotTimes = w.fromDepotTimes;
    f.problem.timeWindows.push_back(w);
    f.dag.addObjective(w.sumNode, 0);
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    HeterogeneousFormulation v;
    f.run(state, removal, &v);
    const TimeWindowVariables& times = v.timeVariables.at(w.sumNode.index);
    const PNode s0 = times.startTimes[0].node;
    const PNode s1 = times.startTimes[1].node;
    const PNode y00 = v.assignments[0][0].node;
    const PNode y01 = v.assignments[0][1].node;
    // Truck 1 would need 21 units between the two starts and the latest start is 10, but truck 0
    // needs only 3. The arc must stay open as long as one truck can drive it.
    EXPECT_EQ(v.arcs[0][1].node.upper(), 1);
    std::vector<PNode> operands = {s0, s1, v.arcs[0][1].node, y00, y01};
    // findNodes compares operands in order, so the reverse arc has to go right after x(0, 1) and
    // before the assignments.
    if (c.back) operands.insert(operands.begin() + 3, v.arcs[1][0].node);
    const auto pair = findNodes(f.dag, 0, kind::kScalarSum, operands);
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(coefficientsOf(pair[0]), c.pair);
    EXPECT_EQ(pair[0].upper(), c.pairUpper);
    const auto departure = findNodes(f.dag, 0, kind::kScalarSum, {s0, v.arcs[2][0].node, y00, y01});
    ASSERT_EQ(departure.size(), 1u);
    EXPECT_EQ(coefficientsOf(departure[0]), c.departure);
    EXPECT_EQ(departure[0].upper(), c.departureUpper);
  }
}

// A per-truck table without the truck's key, a uniform one under another
// key than 0, or a list without its place in the family ends the run with
// PActionError naming the lookup, not with std::out_of_range.
TEST(RoutingHeterogeneousReformulator, ABrokenRecordRaisesAnActionError) {
  struct Case {
    const char* name;
    int fault;
  };
  for (const Case c : {Case{"distances without a truck", 0}, Case{"uniform legs under key 4", 1},
                       Case{"uniform travel times under key 4", 2}, Case{"list without a position", 3}}) {
    SCOPED_TRACE(c.name);
    Fleet f(2, 3);
    const DoubleMatrix ones(3, std::vector<double>(3, 1.0));
    if (c.fault == 0) {
      ArcDistanceDescriptor d;
      d.terms = f.routeTerms();
      d.sumNode = f.sumOf(d.terms);
      // Only the first truck's key is present and uniform is not set here, so the lookup for the
      // second truck has nothing to find.
      d.distances.entries.emplace(f.key(0), ones);
      f.problem.arcDistances.push_back(d);
    } else if (c.fault == 1) {
      DepotDistanceDescriptor d;
      d.terms = f.routeTerms();
      d.sumNode = f.sumOf(d.terms);
      d.fromDepot.entries.emplace(4, std::vector<double>(3, 1.0));
      d.fromDepot.uniform = true;
      d.toDepot = d.fromDepot;
      f.problem.depotDistances.push_back(d);
    } else if (c.fault == 2) {
      TimeWindowDescriptor w;
      w.latenessTerms = f.routeTerms();
      w.sumNode = f.sumOf(w.latenessTerms);
      w.readyTimes = w.dueTimes = w.serviceTimes = std::vector<double>(3, 0.0);
      w.latestStarts = std::vector<double>(4, 50.0);
      w.hasLateness = true;
      w.travelTimes.entries.emplace(4, ones);
      w.travelTimes.uniform = true;
      // The depot times are stored properly under key 0, so the travel times under key 4 are the
      // uniform table this case breaks.
      w.fromDepotTimes = shared(std::vector<double>(3, 1.0));
      f.problem.timeWindows.push_back(w);
    } else {
      // The record stays complete except for the place of the second list, so this case exercises
      // the position lookup and not a cost table.
      f.problem.listPositions.erase(f.problem.lists[1].index);
    }
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    // Construction and run both sit in the try block, so the error may come from either. Another
    // exception type, such as std::out_of_range, is not caught here and fails the test.
    try {
      RoutingHeterogeneousReformulator r(f.preprocessor, f.dag, f.problem, removal, 1e6);
      r.run(state, f.problem);
      ADD_FAILURE() << "no error";
    } catch (const PActionError& e) {
      EXPECT_NE(std::string(e.what()).find("invalid map<K, T> key"), std::string::npos) << e.what();
    }
  }
}

// --- The oracle ---

struct Instance {
  // The per-truck vectors are indexed by the truck's position t, not by the key the record uses;
  // perTruck translates. Distances and the out and back legs are costs, while travel, fromDepot
  // and toDepot are times, drawn independently of them.
  std::uint32_t n = 0, k = 1;
  bool uniform = false;  // every truck has truck 0's data
  std::vector<DoubleMatrix> distance;
  std::vector<std::vector<double>> out, back;
  bool hasLegs = false;
  double usedCost = 0;
  bool hasUsed = false;
  bool hasLoads = false;
  std::vector<double> demand, capacity, lowerLoad;
  // With hard set, a late visit or return rules the routing out; otherwise it adds its lateness to
  // the cost. The flags lateness and depotDue choose whether the customers' due times, the return
  // to the depot or both are counted.
  bool hasWindows = false, hard = false, lateness = false, depotDue = false;
  std::vector<double> ready, due, service;
  std::vector<std::vector<double>> fromDepot, toDepot;
  std::vector<DoubleMatrix> travel;
  double startTime = 0, depotDueTime = 0;

  // Goes into the trace of a failing trial, so the instance can be rebuilt by hand. Sections the
  // instance does not use are left out, although draw fills their values anyway.
  std::string text() const {
    std::ostringstream s;
    const auto values = [&s](const std::string& name, const std::vector<double>& v) {
      s << "\n" << name << ":";
      for (const double x : v) s << ' ' << x;
    };
    const auto matrix = [&s](const std::string& name, const DoubleMatrix& m) {
      s << "\n" << name << ":";
      for (const auto& row : m) {
        for (const double v : row) s << ' ' << v;
        s << " /";
      }
    };
    s << "n = " << n << ", k = " << k << (uniform ? ", alike trucks" : ", distinct trucks");
    for (std::uint32_t t = 0; t < k; ++t) {
      const std::string truck = " of truck " + std::to_string(t);
      matrix("distance" + truck, distance[t]);
      if (hasLegs) {
        values("out" + truck, out[t]);
        values("back" + truck, back[t]);
      }
      if (hasLoads) s << "\nloads" << truck << " within [" << lowerLoad[t] << ", " << capacity[t] << "]";
      if (hasWindows) {
        values("from depot" + truck, fromDepot[t]);
        values("to depot" + truck, toDepot[t]);
        matrix("travel" + truck, travel[t]);
      }
    }
    if (hasUsed) s << "\nused route cost " << usedCost;
    if (hasLoads) values("demand", demand);
    if (hasWindows) {
      s << "\nwindows " << (hard ? "hard" : "soft") << (lateness ? ", lateness" : "") << (depotDue ? ", depot due " : "");
      if (depotDue) s << depotDueTime;
      s << ", start " << startTime;
      values("ready", ready);
      values("due", due);
      values("service", service);
    }
    return s.str();
  }

  // The earliest start of each visit of the route of truck t.
  std::vector<double> starts(const std::vector<std::uint32_t>& route, std::uint32_t t) const {
    std::vector<double> s(route.size());
    for (std::size_t p = 0; p < route.size(); ++p) {
      const std::uint32_t c = route[p];
      // The first visit counts from the start time plus the leg from the depot, later ones from
      // the end of the previous service. With start time 2, leg 3 and ready time 10 the visit
      // starts at 10; with service 1 and travel 4 the next arrival is 15. Starting as early as
      // possible gives the least lateness, so no other schedule needs trying.
      const double arrival =
          p == 0 ? startTime + fromDepot[t][c] : s[p - 1] + service[route[p - 1]] + travel[t][route[p - 1]][c];
      s[p] = std::max(ready[c], arrival);
    }
    return s;
  }
  double returnTime(const std::vector<std::uint32_t>& route, std::uint32_t t) const {
    // The route must not be empty, because its last visit is read. Both callers skip empty routes
    // first.
    const std::vector<double> s = starts(route, t);
    return s.back() + service[route.back()] + toDepot[t][route.back()];
  }

  // The cost of the routes (route t on truck t), +inf when they break a
  // constraint.
  double cost(const std::vector<std::vector<std::uint32_t>>& routes) const {
    double c = 0;
    for (std::uint32_t t = 0; t < routes.size(); ++t) {
      const auto& route = routes[t];
      // The load is checked before empty routes are skipped, because an unused truck carries 0 and
      // still breaks a positive lower load.
      if (hasLoads) {
        double load = 0;
        for (const std::uint32_t v : route) load += demand[v];
        if (load > capacity[t] || load < lowerLoad[t]) return kInf;
      }
      if (route.empty()) continue;
      for (std::size_t p = 0; p + 1 < route.size(); ++p) c += distance[t][route[p]][route[p + 1]];
      if (hasLegs) c += out[t][route.front()] + back[t][route.back()];
      if (hasUsed) c += usedCost;
      if (hasWindows) {
        const std::vector<double> s = starts(route, t);
        for (std::size_t p = 0; p < route.size(); ++p) {
          // Lateness is measured at the end of the service, not at its start. In the hard case it
          // is at most 0 once past the next line, so adding its positive part changes nothing.
          const double late = s[p] + service[route[p]] - due[route[p]];
          if (hard && late > 0) return kInf;
          if (lateness) c += std::max(0.0, late);
        }
        if (depotDue) {
          const double late = returnTime(route, t) - depotDueTime;
          if (hard && late > 0) return kInf;
          if (!hard) c += std::max(0.0, late);
        }
      }
    }
    return c;
  }
};

// A form read off a tree of sums, weighted sums and products of two
// linear factors over 0-1 decisions (bilinear terms), and of maxima under a
// positive weight, each an extra column bounded below by its constant and
// its operands (exact under minimisation).
struct Maximum;
// Linear and Maximum contain each other through vectors, hence the forward declaration above. The
// flag linear turns false when a node cannot be read in this form, and then the remaining fields
// must not be used.
struct Linear {
  double constant = 0;
  std::map<std::uint32_t, double> weights;
  std::map<std::pair<std::uint32_t, std::uint32_t>, double> bilinear;
  std::vector<Maximum> maxima;
  bool linear = true;
};
struct Maximum {
  double weight = 0;
  double constant = 0;
  std::vector<Linear> operands;
};

// Adds factor times the node to form, so shared operands accumulate in one weight. The node's own
// value plays a different part in each kind: an added constant in a sum, a multiplier in a product
// and one more candidate in a maximum.
void addLinear(PNode node, double factor, Linear& form) {
  const NodeKind k = node.type();
  if (k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat) {
    form.weights[node.index] += factor;
  } else if (k == kind::kConstant) {
    form.constant += factor * node.value();
  } else if (k == kind::kSum || k == kind::kScalarSum) {
    form.constant += factor * node.value();
    for (std::uint32_t s = 0; s < node.operandCount(); ++s) {
      const double w = k == kind::kScalarSum ? node.coefficient(s) : 1.0;
      addLinear(node.operand(s), factor * w, form);
    }
  } else if (k == kind::kProduct && node.operandCount() == 2) {
    // Both factors are read separately and then multiplied out. For x * (3 + 2 y), a has weight 1
    // on x and b has constant 3 and weight 2 on y, giving weight 3 on x and a bilinear term of 2
    // on (x, y). A factor that is itself bilinear or holds a maximum is refused.
    Linear a, b;
    addLinear(node.operand(0), 1.0, a);
    addLinear(node.operand(1), 1.0, b);
    if (!a.linear || !b.linear || !a.bilinear.empty() || !b.bilinear.empty() || !a.maxima.empty() ||
        !b.maxima.empty()) {
      form.linear = false;
      return;
    }
    const double f = factor * node.value();
    form.constant += f * a.constant * b.constant;
    for (const auto& [i, w] : a.weights) form.weights[i] += f * w * b.constant;
    for (const auto& [j, w] : b.weights) form.weights[j] += f * w * a.constant;
    for (const auto& [i, wi] : a.weights) {
      for (const auto& [j, wj] : b.weights) {
        if (i == j) {
          // Folding the square into the weight is right only for values 0 and 1.
          form.weights[i] += f * wi * wj;  // a 0-1 decision squared
        } else {
          // The pair is stored with the smaller index first, so x * y and y * x share one entry
          // and later one product column.
          form.bilinear[{std::min(i, j), std::max(i, j)}] += f * wi * wj;
        }
      }
    }
  } else if (k == kind::kMax && factor > 0) {
    Maximum m;
    m.weight = factor;
    m.constant = node.value();
    for (const PNode o : node.operands()) {
      m.operands.emplace_back();
      addLinear(o, 1.0, m.operands.back());
      form.linear = form.linear && m.operands.back().linear;
    }
    form.maxima.push_back(std::move(m));
  } else {
    form.linear = false;
  }
}

double valueOf(const Linear& form, const std::unordered_map<std::uint32_t, double>& point) {
  // Reading with at() is deliberate strictness: a decision that a form uses but pointOf did not
  // set raises std::out_of_range instead of counting as 0.
  double v = form.constant;
  for (const auto& [index, w] : form.weights) v += w * point.at(index);
  for (const auto& [pair, w] : form.bilinear) v += w * point.at(pair.first) * point.at(pair.second);
  for (const Maximum& m : form.maxima) {
    double x = m.constant;
    for (const Linear& o : m.operands) x = std::max(x, valueOf(o, point));
    v += m.weight * x;
  }
  return v;
}

// Every split of the customers into k ordered routes, route t on truck t.
template <class Visit>
void forEachRouting(const Instance& in, Visit visit) {
  // The order starts sorted, which std::next_permutation needs in order to visit all n! orders
  // before it returns false.
  std::vector<std::uint32_t> order(in.n);
  std::iota(order.begin(), order.end(), 0u);
  do {
    if (in.k == 1) {
      visit(std::vector<std::vector<std::uint32_t>>{order});
      // In a do-while loop this jumps to the condition, so the next permutation is still made.
      continue;
    }
    // One cut is enough because draw gives at most two trucks. Cuts 0 and n leave one truck empty.
    // For n = 3 there are 6 orders with 4 cuts each, 24 routings.
    for (std::uint32_t cut = 0; cut <= in.n; ++cut) {
      visit(std::vector<std::vector<std::uint32_t>>{{order.begin(), order.begin() + cut},
                                                    {order.begin() + cut, order.end()}});
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// The value of every decision created for the routes.
std::unordered_map<std::uint32_t, double> pointOf(const HeterogeneousFormulation& v, const Instance& in,
                                                  const std::vector<std::vector<std::uint32_t>>& routes) {
  const std::uint32_t n = in.n;
  std::unordered_map<std::uint32_t, double> point;
  // Arcs, assignments and return lateness start at 0 because a routing sets only some of them.
  // Ranks and start times need no default: every customer is on exactly one route, so the loop
  // below sets each of them.
  for (const auto& line : v.arcs)
    for (const ArcVariable& a : line) point[a.node.index] = 0;
  for (const auto& line : v.assignments)
    for (const AssignmentVariable& y : line) point[y.node.index] = 0;
  for (const auto& [index, times] : v.timeVariables) {
    for (const CustomerVariable& late : times.returnLateness) point[late.node.index] = 0;
  }
  for (std::uint32_t t = 0; t < routes.size(); ++t) {
    const auto& route = routes[t];
    if (route.empty()) continue;
    // Index n is the depot. For a route of one customer c, this line and the next open x(n, c) and
    // x(c, n), and no arc between customers is set.
    point[v.arcs[n][route.front()].node.index] = 1;
    point[v.arcs[route.back()][n].node.index] = 1;
    for (std::size_t p = 0; p < route.size(); ++p) {
      const std::uint32_t c = route[p];
      if (p + 1 < route.size()) point[v.arcs[c][route[p + 1]].node.index] = 1;
      point[v.ranks[c].node.index] = double(p);
      point[v.assignments[c][t].node.index] = 1;
    }
    for (const auto& [index, times] : v.timeVariables) {
      const std::vector<double> s = in.starts(route, t);
      for (std::size_t p = 0; p < route.size(); ++p) {
        point[times.startTimes[route[p]].node.index] = s[p];
        // Only the last customer of a route returns to the depot, so the others keep lateness 0.
        // The table may be empty, in which case there is nothing to set.
        if (!times.returnLateness.empty() && p + 1 == route.size()) {
          point[times.returnLateness[route[p]].node.index] = std::max(0.0, in.returnTime(route, t) - in.depotDueTime);
        }
      }
    }
  }
  return point;
}

Instance draw(std::mt19937& rng, int trial) {
  // Both ends are included. The plain remainder keeps the draws the same on every platform: the
  // standard fixes the output of std::mt19937 but not that of its distributions. Adding, dropping
  // or moving a draw changes all later instances.
  const auto pick = [&rng](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
  Instance in;
  // The size cycles through 1 to 4 with the trial number, which keeps the enumeration small: at
  // most 24 orders with 5 cuts each.
  in.n = 1 + std::uint32_t(trial % 4);
  in.k = 1 + std::uint32_t(pick(0, 3) != 0);
  in.uniform = pick(0, 4) == 0;
  const auto values = [&](int lo, int hi) {
    std::vector<double> v(in.n);
    for (double& x : v) x = pick(lo, hi);
    return v;
  };
  const auto matrix = [&](int lo, int hi) {
    DoubleMatrix m;
    for (std::uint32_t i = 0; i < in.n; ++i) m.push_back(values(lo, hi));
    return m;
  };
  in.hasLegs = pick(0, 2) != 0;
  in.hasUsed = pick(0, 2) == 0;
  in.usedCost = pick(0, 30);
  in.hasLoads = pick(0, 1) == 0;
  in.demand = values(1, 5);
  in.hasWindows = pick(0, 1) == 0;
  in.hard = pick(0, 2) == 0;
  // Hard windows imply customer lateness, and the next line turns on the depot due time when
  // lateness is off. At least one of the two thus holds, so the lateness sum built later has
  // terms.
  in.lateness = in.hard || pick(0, 2) != 0;
  in.depotDue = pick(0, 1) == 0 || !in.lateness;
  in.ready = values(0, 30);
  in.service = values(0, 5);
  in.due = values(10, 60);
  // Due times move from [10, 60] to [40, 90]. A first visit starts by 30 and ends by 35 at the
  // latest, so it is on time on any truck; only later visits or the return can be late.
  if (in.hard) {
    for (double& d : in.due) d += 30;
  }
  in.startTime = pick(0, 5);
  in.depotDueTime = pick(20, 90);
  for (std::uint32_t t = 0; t < in.k; ++t) {
    // Alike trucks get copies of truck 0's data, so cost and starts can index by truck without
    // asking about uniform.
    if (in.uniform && t > 0) {
      in.distance.push_back(in.distance[0]);
      in.out.push_back(in.out[0]);
      in.back.push_back(in.back[0]);
      in.capacity.push_back(in.capacity[0]);
      in.lowerLoad.push_back(in.lowerLoad[0]);
      in.fromDepot.push_back(in.fromDepot[0]);
      in.toDepot.push_back(in.toDepot[0]);
      in.travel.push_back(in.travel[0]);
      continue;
    }
    in.distance.push_back(matrix(0, 20));
    in.out.push_back(values(0, 15));
    in.back.push_back(values(0, 15));
    in.capacity.push_back(pick(3, 12));
    // Two draws in three leave no lower load. The others can exceed the capacity, for instance 5
    // against 3, which gives a load sum with empty bounds that the oracle has to handle.
    in.lowerLoad.push_back(pick(0, 2) == 0 ? double(pick(0, 5)) : 0.0);
    in.fromDepot.push_back(values(0, 10));
    in.toDepot.push_back(values(0, 10));
    in.travel.push_back(matrix(1, 15));
  }
  return in;
}

// Random small fleets of distinct (now and then alike) trucks: the rows
// the formulation leaves hold every routing of the model (mapped to arcs,
// ranks, assignments and times), its objective is the routing's cost
// there, and the MIP optimum over the rows (the products of 0-1 decisions
// written exactly with their three linking rows) is the brute-force
// optimum, or infeasible when no routing satisfies the model.
TEST(RoutingHeterogeneousReformulator, OracleAgainstBruteForce) {
  std::mt19937 rng(132120);
  int feasible = 0, withWindows = 0, withLoads = 0, distinct = 0, infeasible = 0;
  for (int trial = 0; trial < 160; ++trial) {
    const Instance in = draw(rng, trial);
    SCOPED_TRACE(in.text());
    withWindows += in.hasWindows;
    withLoads += in.hasLoads;
    distinct += !in.uniform && in.k > 1;

    Fleet f(in.k, in.n);
    // The arc distances below are added for each instance, so the objective has at least one part
    // even when every optional term is off.
    std::vector<PNode> objectiveParts;
    {
      ArcDistanceDescriptor d;
      d.terms = f.routeTerms();
      d.sumNode = f.sumOf(d.terms);
      d.distances = f.perTruck(in.distance, in.uniform);
      f.problem.arcDistances.push_back(d);
      objectiveParts.push_back(d.sumNode);
    }
    if (in.hasLegs) {
      DepotDistanceDescriptor d;
      d.terms = f.routeTerms();
      d.sumNode = f.sumOf(d.terms);
      d.fromDepot = f.perTruck(in.out, in.uniform);
      d.toDepot = f.perTruck(in.back, in.uniform);
      f.problem.depotDistances.push_back(d);
      objectiveParts.push_back(d.sumNode);
    }
    if (in.hasUsed) {
      f.problem.usedRouteIndicators = f.routeTerms();
      std::vector<double> weights(in.k, in.usedCost);
      f.problem.usedRouteSum = f.b.op(kind::kScalarSum, kI, f.problem.usedRouteIndicators, 0, weights);
      f.problem.usedRouteCoef = in.usedCost;
      f.problem.hasUsedRouteTerm = true;
      objectiveParts.push_back(f.problem.usedRouteSum);
    }
    if (in.hasLoads) (void)f.addLoads(in.demand, in.capacity, in.lowerLoad);
    if (in.hasWindows) {
      TimeWindowDescriptor w;
      if (in.lateness) w.latenessTerms = f.routeTerms();
      if (in.depotDue) w.returnTerms = f.routeTerms();
      std::vector<PNode> terms = w.latenessTerms;
      // Both kinds of lateness share one sum. Under hard windows that sum is held at [0, 0] and
      // stays out of the objective; otherwise it is a cost term.
      terms.insert(terms.end(), w.returnTerms.begin(), w.returnTerms.end());
      w.sumNode = f.sumOf(terms);
      if (in.hard) {
        w.sumNode.setFailable(false);
        w.sumNode.setBounds({0, 0});
      } else {
        objectiveParts.push_back(w.sumNode);
      }
      w.readyTimes = in.ready;
      w.dueTimes = in.due;
      w.serviceTimes = in.service;
      w.travelTimes = f.perTruck(in.travel, in.uniform);
      w.fromDepotTimes = f.perTruck(in.fromDepot, in.uniform);
      w.toDepotTimes = f.perTruck(in.toDepot, in.uniform);
      w.startTime = in.startTime;
      w.depotDueTime = in.depotDueTime;
      w.hasLateness = in.lateness;
      w.hasDepotDue = in.depotDue;
      w.hardDueTimes = in.hard;
      // Computed last, because it takes the descriptor whose windows, times and flags are filled
      // in above.
      w.latestStarts = latestStartTimes(w, in.n);
      f.problem.timeWindows.push_back(w);
    }
    const PNode objective = f.sumOf(objectiveParts);
    f.dag.addObjective(objective, 0);

    // Read after the whole model is built, so nodes from here on come from the reformulator.
    const std::uint32_t firstCreated = f.dag.nodeCount();
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    HeterogeneousFormulation v;
    f.run(state, removal, &v);
    for (const PNode l : f.problem.lists) EXPECT_TRUE(removal.contains(l));
    // The objective node itself has to survive: its parts are replaced beneath it, and the cost is
    // read from it next.
    EXPECT_FALSE(removal.contains(objective));

    Linear cost;
    addLinear(objective, 1.0, cost);
    ASSERT_TRUE(cost.linear) << objective.toString();
    // The rows: the new parentless nodes and the rewritten load sums.
    std::vector<PNode> rows, decisions;
    // A new node without a parent is read by nobody, so it is a row; one with a parent is part of
    // a larger expression. Decisions are collected before that test because they count whether or
    // not something reads them.
    for (std::uint32_t i = firstCreated; i < f.dag.nodeCount(); ++i) {
      const PNode node{&f.dag, i};
      if (rewrite_test::isDecisionKind(node.type())) {
        decisions.push_back(node);
        continue;
      }
      if (node.parentCount() != 0 || removal.contains(node)) continue;
      ASSERT_TRUE(node.type() == kind::kSum || node.type() == kind::kScalarSum) << node.toString();
      rows.push_back(node);
    }
    // These nodes existed before the run and were rewritten in place, so the scan from
    // firstCreated does not reach them.
    for (const ItemSumDescriptor& sums : f.problem.itemSums) {
      for (const PNode load : sums.sumNodes) {
        ASSERT_FALSE(removal.contains(load));
        rows.push_back(load);
      }
    }
    // The partition went.
    for (const std::uint32_t c : f.dag.constraints()) EXPECT_TRUE(removal.contains(PNode(&f.dag, c)));
    std::vector<Linear> forms(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      addLinear(rows[r], 1.0, forms[r]);
      // Products are allowed in rows, since the truck-start rows have them. A maximum is not: its
      // extra column is exact only under the pressure of the objective.
      ASSERT_TRUE(forms[r].linear && forms[r].maxima.empty()) << rows[r].toString();
    }

    double best = kInf;
    // This half shows that the rows are not too tight: each routing that satisfies the model has a
    // point that meets all rows and has the right cost. The solver below shows they are not too
    // loose, as a point cheaper than the best routing would lower its optimum.
    forEachRouting(in, [&](const std::vector<std::vector<std::uint32_t>>& routes) {
      const double c = in.cost(routes);
      if (c == kInf) return;
      best = std::min(best, c);
      const auto point = pointOf(v, in, routes);
      EXPECT_NEAR(valueOf(cost, point), c, 1e-9);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const double a = valueOf(forms[r], point);
        EXPECT_TRUE(a >= rows[r].lower() - 1e-9 && a <= rows[r].upper() + 1e-9) << rows[r].toString() << " at " << a;
      }
      for (const PNode x : decisions) {
        const auto at = point.find(x.index);
        // Decisions without a mapped value are passed over here. If a row or the cost used one,
        // valueOf would already have thrown.
        if (at == point.end()) continue;
        EXPECT_TRUE(at->second >= x.lower() - 1e-9 && at->second <= x.upper() + 1e-9)
            << x.toString() << " at " << at->second;
      }
    });

    mipsolver::MipSolver mip;
    std::unordered_map<std::uint32_t, std::int32_t> column;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t> productColumn;
    std::int32_t columns = 0;
    // Entries are keyed by column, so a column appears at most once in a row. An open side is
    // passed as 0, and the bound kind tells the solver which sides count.
    const auto addRow = [&](const std::map<std::int32_t, double>& entries, double lower, double upper) {
      std::vector<std::int32_t> cols;
      std::vector<double> coefficients;
      for (const auto& [j, w] : entries) {
        cols.push_back(j);
        coefficients.push_back(w);
      }
      const bool hasLower = lower > -kInf;
      const bool hasUpper = upper < kInf;
      const mipsolver::BoundKind bound = hasLower && hasUpper ? (lower == upper ? mipsolver::BoundKind::Fixed
                                                                               : mipsolver::BoundKind::Ranged)
                                         : hasLower ? mipsolver::BoundKind::Lower
                                                    : mipsolver::BoundKind::Upper;
      mip.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), coefficients.data(), bound,
                        hasLower ? lower : 0, hasUpper ? upper : 0);
    };
    const auto newColumn = [&](double lower, double upper, bool integral) {
      // The local counter has to stay in step with the solver's own numbering, so columns may be
      // added only through this lambda.
      const std::int32_t j = columns++;
      mip.addVariables(1);
      const bool hasLower = lower > -kInf;
      const bool hasUpper = upper < kInf;
      mip.setVariableKind(j, lower == upper          ? mipsolver::BoundKind::Fixed
                             : hasLower && hasUpper ? mipsolver::BoundKind::Ranged
                             : hasLower             ? mipsolver::BoundKind::Lower
                             : hasUpper             ? mipsolver::BoundKind::Upper
                                                    : mipsolver::BoundKind::Free);
      if (hasLower) mip.setVariableLower(j, lower);
      if (hasUpper) mip.setVariableUpper(j, upper);
      if (integral) mip.setVariableIntegrality(j, mipsolver::Integrality::Integer);
      return j;
    };
    bool emptyBounds = false;
    const auto columnOf = [&](std::uint32_t index) {
      const auto it = column.find(index);
      if (it != column.end()) return it->second;
      const PNode x{&f.dag, index};
      // Written as a negation so that a NaN bound counts as empty too. The column then gets its
      // upper bound raised to the lower one, which keeps the solver from receiving crossed bounds,
      // and the flag remembers that the model is infeasible.
      emptyBounds = emptyBounds || !(x.lower() <= x.upper());
      const std::int32_t j = newColumn(x.lower(), std::max(x.lower(), x.upper()), x.subValueType() != kF);
      column.emplace(index, j);
      return j;
    };
    // z = a b for 0-1 decisions a and b.
    const auto productOf = [&](std::pair<std::uint32_t, std::uint32_t> pair) {
      const auto it = productColumn.find(pair);
      if (it != productColumn.end()) return it->second;
      const std::int32_t a = columnOf(pair.first);
      const std::int32_t b = columnOf(pair.second);
      // The column needs no integrality of its own. With a = b = 1 the rows give z <= 1 and z >=
      // 1; with a = 0 they give z <= 0 against the lower bound 0.
      const std::int32_t z = newColumn(0, 1, false);
      addRow({{z, 1.0}, {a, -1.0}}, -kInf, 0);
      addRow({{z, 1.0}, {b, -1.0}}, -kInf, 0);
      addRow({{z, 1.0}, {a, -1.0}, {b, -1.0}}, -1, kInf);
      productColumn.emplace(pair, z);
      return z;
    };
    const auto entriesOf = [&](const Linear& form) {
      std::map<std::int32_t, double> entries;
      for (const auto& [index, w] : form.weights) entries[columnOf(index)] += w;
      for (const auto& [pair, w] : form.bilinear) {
        // The three product rows are exact only for 0-1 factors, so the types are checked before a
        // column is made.
        EXPECT_EQ(PNode(&f.dag, pair.first).subValueType(), kB);
        EXPECT_EQ(PNode(&f.dag, pair.second).subValueType(), kB);
        entries[productOf(pair)] += w;
      }
      return entries;
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (!(rows[r].lower() <= rows[r].upper())) emptyBounds = true;
      // The constant of the form moves to the other side: a row with constant 3 and upper bound 10
      // becomes a bound of 7 on its terms.
      addRow(entriesOf(forms[r]), rows[r].lower() - forms[r].constant, rows[r].upper() - forms[r].constant);
    }
    // Gives a column to decisions that no row mentions, so that empty bounds on one of them are
    // noticed as well.
    for (const PNode x : decisions) (void)columnOf(x.index);
    for (const auto& [j, w] : entriesOf(cost)) mip.setObjectiveCoefficient(j, w);
    for (const Maximum& m : cost.maxima) {
      // The column is at least the maximum's constant and at least each operand. For max(0, s + 5
      // - 40) the bounds are z >= 0 and z - s >= -35, and the positive weight brings z down to the
      // larger of the two.
      const std::int32_t z = newColumn(m.constant, kInf, false);
      mip.setObjectiveCoefficient(z, m.weight);
      for (const Linear& o : m.operands) {
        ASSERT_TRUE(o.maxima.empty() && o.bilinear.empty());
        std::map<std::int32_t, double> entries{{z, 1.0}};
        for (const auto& [index, x] : o.weights) entries[columnOf(index)] -= x;
        addRow(entries, o.constant, kInf);
      }
    }
    if (best == kInf) {
      ++infeasible;
      // Empty bounds already prove that no solution exists, so the solver is not asked. Otherwise
      // the rows themselves must make it report infeasibility.
      if (emptyBounds) continue;
      mip.Optimize();
      EXPECT_EQ(mip.getStatus(), mipsolver::SolveStatus::Infeasible);
      continue;
    }
    // A routing that satisfies the model gives a point within all bounds, so none of them can be
    // empty here.
    ASSERT_FALSE(emptyBounds);
    ++feasible;
    mip.Optimize();
    ASSERT_EQ(mip.getStatus(), mipsolver::SolveStatus::Optimal);
    // The constant of the cost was never handed to the solver, so it is added back before
    // comparing with the best routing.
    EXPECT_NEAR(mip.getObjectiveValue() + cost.constant, best, 1e-6);
  }
  // The draws cover each kind of model.
  EXPECT_GT(feasible, 60);
  // These floors keep the oracle meaningful: a change to draw that made nearly all instances
  // feasible, or left out windows, loads or distinct trucks, would fail here rather than pass with
  // less checked.
  EXPECT_GT(infeasible, 3);
  EXPECT_GT(withWindows, 40);
  EXPECT_GT(withLoads, 40);
  EXPECT_GT(distinct, 60);
}

}  // namespace routing_heterogeneous_test
}  // namespace vorlan
