// The homogeneous-fleet linearization: the decisions and rows of small
// fleets, the rewrites of the terms over the lists, the removal of what the
// model said over them, the refusal of a broken record, and an oracle that
// solves the rows of random small fleets with the MIP facade against the
// brute-force optimum over every assignment of the customers to the routes
// and every order.
#include "presolve/routing/RoutingHomogeneousReformulator.h"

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
namespace routing_homogeneous_test {

using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kF = subvalue::kFloat;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Wraps one value as data common to the routes: stored under key 0, with the uniform flag set. The
// broken records further down are made by leaving key 0 out.
template <class T>
FleetData<T> shared(T value) {
  FleetData<T> data;
  data.entries.emplace(0, std::move(value));
  data.uniform = true;
  return data;
}

// k lists over n customers under a partition, and the problem record the
// registration makes of them: positions [0, maxSize - 1], list sizes
// [minSize, maxSize].
struct Fleet {
  // The order of these members matters: preprocessor is built from model and b from dag, so each
  // must come after what it is built from.
  BModel model;
  Preprocessor preprocessor{model};
  PDag dag;
  Builder b{dag};
  RoutingProblemData problem;

  // Builds the graph and the record side by side, so that problem.lists, the operands of the
  // family and listExpressionIndices agree in order. A negative maxSize stands for "no limit" and
  // becomes n.
  Fleet(std::uint32_t k, std::uint32_t n, std::int64_t minSize = 0, std::int64_t maxSize = -1) {
    if (maxSize < 0) maxSize = n;
    const PNode family = addCollectionFamily(dag, n);
    for (std::uint32_t r = 0; r < k; ++r) {
      const PNode list = rewrite_test::namedList(b, "L" + std::to_string(r), n);
      list.setFailable(false);
      family.addOperand(list);
      problem.lists.push_back(list);
      problem.listExpressionIndices.push_back(static_cast<std::int32_t>(list.modelIndex()));
    }
    const PNode partition = b.op(kind::kPartition, kB, {family});
    dag.addConstraint(partition);
    problem.rootNode = partition;
    problem.nbRoutes = k;
    problem.nbItems = n;
    problem.countRange = {minSize, maxSize};
    // A list of at most 4 items has positions 0 to 3. With no items maxSize is 0, and [0, -1] is
    // replaced by the explicit empty interval.
    problem.positionIntervals.assign(n, maxSize >= 1 ? Int64Interval{0, maxSize - 1} : Int64Interval::empty());
  }

  // One term per route, standing for what the model reads of the list.
  std::vector<PNode> routeTerms() {
    std::vector<PNode> terms;
    for (const PNode list : problem.lists) terms.push_back(b.op(kind::kCount, kI, {list}));
    return terms;
  }
  PNode sumOf(const std::vector<PNode>& terms) { return b.op(kind::kSum, kI, terms); }
  PNode constraintOn(PNode list) {
    const PNode c = b.op(kind::kLeq, kB, {b.op(kind::kCount, kI, {list}), b.constant(100)});
    dag.addConstraint(c);
    return c;
  }
  // Route loads of `demands` within [lower, upper].
  void addLoads(const std::vector<double>& demands, double upper, double lower) {
    ItemSumDescriptor sums;
    // A different index for each set of loads. The formulation files its load variables under this
    // index in capacityLoads, so two sets sharing it would collide.
    sums.arrayIndex = 1000 + static_cast<std::uint32_t>(problem.itemSums.size());
    for (const PNode t : routeTerms()) {
      const PNode s = sumOf({t});
      s.setFailable(false);
      // The limits are given twice, as bounds of the node and as upperBounds and lowerBounds of
      // the descriptor, and the two must agree.
      s.setBounds({lower, upper});
      sums.sumNodes.push_back(s);
    }
    sums.itemValues = demands;
    sums.upperBounds = shared(upper);
    sums.lowerBounds = shared(lower);
    problem.itemSums.push_back(sums);
  }

  // Runs the reformulator on the recorded problem. The formulation is copied out because r, which
  // holds it, ends with this call.
  void run(LinearizationState& state, PNodeRemovalSet& removal, HomogeneousFormulation* out = nullptr) {
    RoutingHomogeneousReformulator r(preprocessor, dag, removal);
    EXPECT_EQ(r.name(), "RoutingHomogeneousReformulator");
    r.run(state, problem);
    if (out != nullptr) *out = r.formulation();
  }
};

std::vector<std::uint32_t> operandIndices(PNode node) {
  std::vector<std::uint32_t> out;
  for (const PNode o : node.operands()) out.push_back(o.index);
  return out;
}

// The new node of `type` whose operands are exactly `operands`, in order.
PNode findNode(PDag& dag, std::uint32_t from, NodeKind type, const std::vector<PNode>& operands) {
  // Compares graph indices in order, so a sum over the same operands in another order is not
  // found. Callers pass the node count taken before the run as `from`, which limits the search to
  // nodes the run created. The result is an empty node when nothing matches.
  std::vector<std::uint32_t> want;
  for (const PNode o : operands) want.push_back(o.index);
  for (std::uint32_t i = from; i < dag.nodeCount(); ++i) {
    const PNode node{&dag, i};
    if (node.type() == type && operandIndices(node) == want) return node;
  }
  return PNode{};
}

// The arcs: (n + 1)² booleans, the diagonal fixed to 0, each filed under
// the problem; the ranks within the positions; no labels without pairs.
TEST(RoutingHomogeneousReformulator, DecisionsOfSmallFleets) {
  // With n = 0 the only arc is the depot's own diagonal entry and there are no ranks; with n = 1
  // the single rank is fixed to [0, 0].
  for (const std::uint32_t n : {0u, 1u, 3u}) {
    SCOPED_TRACE("n = " + std::to_string(n));
    Fleet f(2, n);
    // A chosen id, so that the lookups below show the records being filed under the id of the
    // problem.
    f.problem.id = 4;
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    HomogeneousFormulation v;
    f.run(state, removal, &v);
    // Index n stands for the depot, next to the customers 0 to n - 1.
    ASSERT_EQ(v.arcs.size(), n + 1);
    for (std::uint32_t i = 0; i <= n; ++i) {
      ASSERT_EQ(v.arcs[i].size(), n + 1);
      for (std::uint32_t j = 0; j <= n; ++j) {
        const PNode x = v.arcs[i][j].node;
        EXPECT_EQ(x.type(), kind::kBoolean);
        EXPECT_FALSE(x.isFailable());
        EXPECT_EQ(x.lower(), 0);
        // The diagonal includes the depot entry [n][n], so an empty route has no arc to use.
        EXPECT_EQ(x.upper(), i == j ? 0 : 1) << i << " " << j;
        EXPECT_EQ(state.routingRecord().arcVar(x.index),
                  (LinkedVariable{4, std::int32_t(i), std::int32_t(j), std::int32_t(x.index)}));
      }
    }
    ASSERT_EQ(v.ranks.size(), n);
    for (const CustomerVariable& r : v.ranks) {
      EXPECT_EQ(r.node.type(), kind::kFloat);
      EXPECT_EQ(r.node.lower(), 0);
      EXPECT_EQ(r.node.upper(), double(n) - 1);
    }
    EXPECT_TRUE(v.routeLabels.empty());
    // The lists go, and the partition (over no item it is empty, an
    // inconsistency the graph keeps).
    for (const PNode l : f.problem.lists) EXPECT_TRUE(removal.contains(l));
    EXPECT_EQ(removal.contains(f.problem.rootNode), n > 0) << f.problem.rootNode.toString();
    EXPECT_EQ(state.routingRecord().listsOfStructure().at(4),
              (std::vector<std::int32_t>{std::int32_t(f.problem.lists[0].modelIndex()),
                                         std::int32_t(f.problem.lists[1].modelIndex())}));
  }
}

// The used-route count over the arcs into the depot: [0, k] when a list may
// be empty, k when none may.
TEST(RoutingHomogeneousReformulator, UsedRoutesFollowTheLeastListSize) {
  struct Case {
    std::int64_t minSize;
    double lo, hi;
  };
  // With three lists, a least size of 0 leaves the count at [0, 3]. A least size of 1 or 2 means
  // that no list is empty, which fixes it to 3.
  for (const Case c : {Case{0, 0, 3}, Case{1, 3, 3}, Case{2, 3, 3}}) {
    SCOPED_TRACE("least list size " + std::to_string(c.minSize));
    Fleet f(3, 4, c.minSize, 4);
    const std::uint32_t first = f.dag.nodeCount();
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    HomogeneousFormulation v;
    f.run(state, removal, &v);
    std::vector<PNode> into;
    // A used route returns to the depot exactly once, so the arcs into index 4 count the used
    // routes. They are gathered in customer order because findNode compares in order; the depot's
    // own diagonal entry is left out.
    for (std::uint32_t i = 0; i < 4; ++i) into.push_back(v.arcs[i][4].node);
    const PNode used = findNode(f.dag, first, kind::kSum, into);
    ASSERT_FALSE(used.isEmpty());
    EXPECT_EQ(used.lower(), c.lo);
    EXPECT_EQ(used.upper(), c.hi);
  }
}

// Two customers whose demands exceed the capacity together never follow
// one another; a pair that fits keeps its arcs.
TEST(RoutingHomogeneousReformulator, DemandsBeyondTheCapacityFixTheirArcs) {
  Fleet f(2, 3);
  // With capacity 6, customers 0 and 1 need 3 + 4 = 7 and cannot share a route. The pairs with
  // customer 2 need 4 and 5, so their arcs stay open in both directions.
  f.addLoads({3, 4, 1}, 6, -kInf);
  const std::vector<PNode> sums = f.problem.itemSums[0].sumNodes;
  LinearizationState state(f.dag);
  PNodeRemovalSet removal;
  HomogeneousFormulation v;
  f.run(state, removal, &v);
  EXPECT_EQ(v.arcs[0][1].node.upper(), 0);
  EXPECT_EQ(v.arcs[1][0].node.upper(), 0);
  for (const auto& [i, j] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{1, 2}, std::pair{2, 1}}) {
    EXPECT_EQ(v.arcs[i][j].node.upper(), 1) << i << " " << j;
  }
  const std::vector<CustomerVariable>& loads = v.capacityLoads.at(f.problem.itemSums[0].arrayIndex).variables;
  ASSERT_EQ(loads.size(), 3u);
  // The load variable of a customer counts the customer itself, so it starts at the demand 4 and
  // ends at the capacity 6.
  EXPECT_EQ(loads[1].node.lower(), 4);
  EXPECT_EQ(loads[1].node.upper(), 6);
  for (const PNode s : sums) EXPECT_TRUE(removal.contains(s));
}

// Hard due times: the lateness sum, fixed to 0, goes with its terms and no
// max node is made; soft ones: the sum is rewritten onto one max per
// customer and the return lateness variables.
TEST(RoutingHomogeneousReformulator, HardDueTimesDropTheMatchedNode) {
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard" : "soft");
    Fleet f(2, 3);
    TimeWindowDescriptor w;
    w.latenessTerms = f.routeTerms();
    w.returnTerms = f.routeTerms();
    // Lateness terms first, then return terms: two routes with two terms each, hence four operands
    // before the run.
    std::vector<PNode> terms = w.latenessTerms;
    terms.insert(terms.end(), w.returnTerms.begin(), w.returnTerms.end());
    w.sumNode = f.sumOf(terms);
    // A hard window shows up as a sum that is fixed to 0 and cannot fail, with nothing reading it.
    // The soft one is read by an objective, so its node has to survive the run.
    if (hard) {
      w.sumNode.setFailable(false);
      w.sumNode.setBounds({0, 0});
    } else {
      f.dag.addObjective(f.sumOf({w.sumNode}), 0);
    }
    w.readyTimes = {0, 5, 10};
    w.dueTimes = {20, 25, 30};
    w.serviceTimes = {1, 1, 1};
    w.travelTimes = shared(DoubleMatrix{{0, 2, 3}, {2, 0, 4}, {3, 4, 0}});
    w.fromDepotTimes = shared(std::vector<double>{1, 1, 1});
    w.toDepotTimes = shared(std::vector<double>{1, 2, 3});
    w.hasLateness = w.hasDepotDue = true;
    w.depotDueTime = 40;
    w.hardDueTimes = hard;
    // Computed from the record itself, so it must come after the times, the limits and the flags
    // have been set.
    w.latestStarts = latestStartTimes(w, 3);
    f.problem.timeWindows.push_back(w);
    // Taken just before the run, so that the count of max nodes below covers only what the run
    // adds.
    const std::uint32_t first = f.dag.nodeCount();
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    HomogeneousFormulation v;
    f.run(state, removal, &v);
    std::size_t maxima = 0;
    for (std::uint32_t i = first; i < f.dag.nodeCount(); ++i) maxima += f.dag.type(i) == kind::kMax;
    EXPECT_EQ(removal.contains(w.sumNode), hard);
    // The terms go in both modes. The soft sum can stay because it no longer reads them.
    for (const PNode t : terms) EXPECT_TRUE(removal.contains(t));
    const TimeWindowVariables& times = v.timeVariables.at(w.sumNode.index);
    ASSERT_EQ(times.startTimes.size(), 3u);
    ASSERT_EQ(times.returnLateness.size(), 3u);
    // Customer 1 can be reached at time 1, but its ready time is 5, and that is the lower bound.
    EXPECT_EQ(times.startTimes[1].node.lower(), 5);
    if (hard) {
      EXPECT_EQ(maxima, 0u);
      // Starts end before the due time less the service.
      EXPECT_LE(times.startTimes[0].node.upper(), 19);
    } else {
      EXPECT_EQ(maxima, 3u);
      // The node is rewritten in place: it keeps its identity for the objective above it, while
      // its four per-route operands become six per-customer ones, three maxima followed by three
      // return variables.
      EXPECT_EQ(w.sumNode.type(), kind::kSum);
      EXPECT_EQ(w.sumNode.subValueType(), kF);
      ASSERT_EQ(w.sumNode.operandCount(), 6u);
      for (std::uint32_t s = 0; s < 3; ++s) EXPECT_EQ(w.sumNode.operand(s).type(), kind::kMax);
      for (std::uint32_t s = 0; s < 3; ++s) EXPECT_EQ(w.sumNode.operand(3 + s), times.returnLateness[s].node);
    }
  }
}

// Two positions of one customer read the same rank, now an integer
// decision; a position already set for removal is left alone.
TEST(RoutingHomogeneousReformulator, PositionsOfOneCustomerShareItsRank) {
  Fleet f(2, 3);
  std::vector<PNode> readers;
  for (const PNode list : f.problem.lists) {
    // One read of customer 2 in each list. The reader above it gives the test a place to look for
    // the replacement operand, and the objective keeps that reader in use.
    const PNode position = f.b.op(kind::kIndexOf, kI, {list, f.b.constant(2)});
    f.problem.positions.push_back({position, 2});
    readers.push_back(f.b.op(kind::kSum, kI, {position}));
    f.dag.addObjective(readers.back(), 0);
  }
  LinearizationState state(f.dag);
  PNodeRemovalSet removal;
  HomogeneousFormulation v;
  f.run(state, removal, &v);
  const PNode rank = v.ranks[2].node;
  // Becomes an integer because a position stood in an integer expression. The rank of customer 0,
  // which nothing reads, stays a float.
  EXPECT_EQ(rank.type(), kind::kInteger);
  for (const PNode r : readers) EXPECT_EQ(r.operand(0), rank);
  for (const PositionRecord& p : f.problem.positions) EXPECT_TRUE(removal.contains(p.position));
  EXPECT_EQ(v.ranks[0].node.type(), kind::kFloat);
}

// Same-route pairs and precedences give the route labels: label(i) = i for
// a customer that opens a route, equal labels along an arc.
TEST(RoutingHomogeneousReformulator, PairsAndPrecedencesUseRouteLabels) {
  Fleet f(2, 3);
  // The pairs carry the meaning that the rows are built from; the constraint nodes beside them
  // only have to disappear.
  f.problem.sameRoutePairs = {{0, 2}};
  f.problem.sameRouteConstraints = {f.constraintOn(f.problem.lists[0])};
  f.problem.precedencePairs = {{2, 0}};
  f.problem.precedenceConstraints = {f.constraintOn(f.problem.lists[1])};
  const std::uint32_t first = f.dag.nodeCount();
  LinearizationState state(f.dag);
  PNodeRemovalSet removal;
  HomogeneousFormulation v;
  f.run(state, removal, &v);
  ASSERT_EQ(v.routeLabels.size(), 3u);
  for (const CustomerVariable& l : v.routeLabels) {
    // A label is the number of the customer that opens the route, so with three customers it lies
    // in [0, 2].
    EXPECT_EQ(l.node.lower(), 0);
    EXPECT_EQ(l.node.upper(), 2);
  }
  const PNode same = findNode(f.dag, first, kind::kDoubleEq, {v.routeLabels[0].node, v.routeLabels[2].node});
  ASSERT_FALSE(same.isEmpty());
  // The lower bound 1 makes the equality binding; without it the node would be a mere indicator
  // that may be 0.
  EXPECT_EQ(same.lower(), 1);
  // 2 before 0: 2 never closes a route, 0 never opens one, 0 never comes
  // right before 2.
  EXPECT_EQ(v.arcs[2][3].node.upper(), 0);
  EXPECT_EQ(v.arcs[3][0].node.upper(), 0);
  EXPECT_EQ(v.arcs[0][2].node.upper(), 0);
  EXPECT_TRUE(removal.contains(f.problem.sameRouteConstraints[0]));
  EXPECT_TRUE(removal.contains(f.problem.precedenceConstraints[0]));
}

// What the removal pass takes beyond the recorded terms: the sum of the
// lists' counts the presolve derives from the partition (its value is n),
// and a failable read of a list under a depot-leg term once the term is
// gone; a sum of the counts of one list only, or whose bounds miss n,
// stays.
TEST(RoutingHomogeneousReformulator, TheRemovalTakesTheCountSumAndUnreadFailableReads) {
  struct Case {
    const char* name;
    bool allLists;
    double lo, hi;
    bool goes;
  };
  // Under the partition the counts of the two lists add up to the 3 items. Bounds [3, 3] and [0,
  // 5] hold 3 and say nothing new, whereas [4, 4] contradicts it. One list counted twice has no
  // fixed value, so its sum must stay even though [0, 6] holds 3.
  for (const Case c : {Case{"every list, bounds [3, 3]", true, 3, 3, true},
                       Case{"every list, bounds [0, 5]", true, 0, 5, true},
                       Case{"every list, bounds [4, 4]", true, 4, 4, false},
                       Case{"one list twice", false, 0, 6, false}}) {
    SCOPED_TRACE(c.name);
    Fleet f(2, 3);
    const PNode l0 = f.problem.lists[0];
    const PNode l1 = f.problem.lists[1];
    const PNode count0 = f.b.op(kind::kCount, kI, {l0});
    // For the last case both counts read the first list, so the sum has two operands but does not
    // cover the fleet.
    const PNode count1 = f.b.op(kind::kCount, kI, {c.allLists ? l1 : l0});
    const PNode counts = f.b.op(kind::kSum, kI, {count0, count1});
    counts.setFailable(false);
    counts.setBounds({c.lo, c.hi});
    // A guarded out[L[0]] as the depot-leg term of each route: the term
    // cannot fail, the reads below it can.
    DepotDistanceDescriptor legs;
    std::vector<PNode> reads;
    const PNode out = addConstArray(f.dag, kI, std::vector<double>{4, 5, 6});
    for (const PNode list : f.problem.lists) {
      // Failable, and no bound of their own, as the presolve leaves them.
      const PNode first = f.b.op(kind::kAt, kI, {list, f.b.constant(0)});
      const PNode leg = f.b.op(kind::kAt, kI, {out, first});
      for (const PNode r : {first, leg}) {
        r.setFailable(true);
        f.dag.setRestrictionMarks(r.index, 0);
        reads.push_back(r);
      }
      legs.terms.push_back(f.b.op(kind::kSum, kI, {leg}));
      legs.terms.back().setFailable(false);
    }
    legs.sumNode = f.sumOf(legs.terms);
    legs.fromDepot = shared(std::vector<double>{4, 5, 6});
    legs.toDepot = shared(std::vector<double>{0, 0, 0});
    f.problem.depotDistances.push_back(legs);
    // Keeps the sum of the legs in use. It must be rewritten and stay, while its terms and the
    // reads below them go.
    f.dag.addObjective(legs.sumNode, 0);
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    f.run(state, removal);
    EXPECT_EQ(removal.contains(counts), c.goes);
    for (const PNode t : legs.terms) EXPECT_TRUE(removal.contains(t));
    // Neither read is recorded in the problem. They can be removed only because their sole reader,
    // the term, goes as well.
    for (const PNode r : reads) EXPECT_TRUE(removal.contains(r)) << r.toString();
    EXPECT_FALSE(removal.contains(legs.sumNode));
  }
}

// A record whose per-route data lacks the shared entry, or a customer
// outside the fleet, ends the run with PActionError naming the lookup.
TEST(RoutingHomogeneousReformulator, ABrokenRecordRaisesAnActionError) {
  struct Case {
    const char* name;
    int fault;
  };
  for (const Case c : {Case{"capacity without key 0", 0}, Case{"distances without key 0", 1},
                       Case{"position of customer 7", 2}}) {
    SCOPED_TRACE(c.name);
    Fleet f(2, 3);
    // Each fault spoils one lookup: the first replaces the shared capacity by entries under keys 3
    // and 4, the second stores distances under key 9 only, and the third names customer 7 in a
    // fleet with customers 0 to 2.
    if (c.fault == 0) {
      f.addLoads({1, 1, 1}, 5, 0);
      f.problem.itemSums[0].upperBounds.entries = {{3, 5.0}, {4, 5.0}};
    } else if (c.fault == 1) {
      ArcDistanceDescriptor d;
      d.terms = f.routeTerms();
      d.sumNode = f.sumOf(d.terms);
      d.distances.entries.emplace(9, DoubleMatrix(3, std::vector<double>(3, 1.0)));
      f.problem.arcDistances.push_back(d);
    } else {
      f.problem.positions.push_back({f.b.op(kind::kIndexOf, kI, {f.problem.lists[0], f.b.constant(7)}), 7});
    }
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    // Built here and not through Fleet::run, so that the exception can be caught right around the
    // call.
    RoutingHomogeneousReformulator r(f.preprocessor, f.dag, removal);
    try {
      r.run(state, f.problem);
      ADD_FAILURE() << "no error";
    } catch (const PActionError& e) {
      // The text of the failed lookup has to survive in the action error: a range complaint for
      // the customer, a missing key for the other two.
      EXPECT_NE(std::string(e.what()).find(c.fault == 2 ? "range" : "invalid map<K, T> key"), std::string::npos)
          << e.what();
    }
  }
}

// --- The oracle ---

struct Instance {
  // A plain description of one model, read twice: by cost() for the brute force and by the test
  // that builds the graph. The data behind a flag is drawn even when the flag is off, so a reader
  // must check the flag first.
  std::uint32_t n = 0, k = 1;
  std::int64_t minSize = 0, maxSize = 0;
  DoubleMatrix distance;
  std::vector<double> out, back;
  bool hasLegs = false;
  double usedCost = 0;
  bool hasUsed = false;
  bool hasLoads = false;
  std::vector<double> demand;
  // The total of a route must lie in [lowerLoad, capacity]; an empty route has total 0 and is
  // checked too.
  double capacity = 0, lowerLoad = -kInf;
  // Running load: starting empty, within [runLower, runCapacity] after
  // every customer.
  bool hasRunning = false;
  std::vector<double> deltas;
  double runCapacity = 0, runLower = -kInf;
  // When hard is set, being late breaks the model; otherwise lateness and depotDue say which
  // delays are charged in the objective.
  bool hasWindows = false, hard = false, lateness = false, depotDue = false;
  std::vector<double> ready, due, service, fromDepot, toDepot;
  DoubleMatrix travel;
  double startTime = 0, depotDueTime = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> precedences;
  std::vector<std::pair<std::int64_t, std::int64_t>> sameRoute;
  // Weighted positions of customers in their routes, in the objective.
  std::vector<std::pair<std::uint32_t, double>> positions;

  // The trace printed when a trial fails, enough to rebuild the instance by hand. Groups whose
  // flag is off are left out because they have no effect.
  std::string text() const {
    std::ostringstream s;
    const auto values = [&s](const char* name, const std::vector<double>& v) {
      s << "\n" << name << ":";
      for (const double x : v) s << ' ' << x;
    };
    const auto matrix = [&s](const char* name, const DoubleMatrix& m) {
      s << "\n" << name << ":";
      for (const auto& row : m) {
        for (const double v : row) s << ' ' << v;
        s << " /";
      }
    };
    s << "n = " << n << ", k = " << k << ", sizes [" << minSize << ", " << maxSize << "]";
    matrix("distance", distance);
    if (hasLegs) {
      values("out", out);
      values("back", back);
    }
    if (hasUsed) s << "\nused route cost " << usedCost;
    if (hasLoads) {
      values("demand", demand);
      s << "\nloads within [" << lowerLoad << ", " << capacity << "]";
    }
    if (hasRunning) {
      values("load changes", deltas);
      s << "\nrunning load within [" << runLower << ", " << runCapacity << "]";
    }
    if (hasWindows) {
      s << "\nwindows " << (hard ? "hard" : "soft") << (lateness ? ", lateness" : "") << (depotDue ? ", depot due " : "");
      if (depotDue) s << depotDueTime;
      s << ", start " << startTime;
      values("ready", ready);
      values("due", due);
      values("service", service);
      values("from depot", fromDepot);
      values("to depot", toDepot);
      matrix("travel", travel);
    }
    for (const auto& [a, b] : precedences) s << "\n" << a << " before " << b;
    for (const auto& [a, b] : sameRoute) s << "\n" << a << " with " << b;
    for (const auto& [c, w] : positions) s << "\n" << w << " x position of " << c;
    return s.str();
  }

  // The earliest start of each visit of a route.
  std::vector<double> starts(const std::vector<std::uint32_t>& route) const {
    // Serves the visits in order and waits when early. Leaving at 0 with a leg of 1 to a customer
    // ready at 5 gives a start of 5; after a service of 1 and a trip of 2 the next arrival is 8,
    // which is also the start if that customer is ready by then.
    std::vector<double> t(route.size());
    for (std::size_t p = 0; p < route.size(); ++p) {
      const std::uint32_t c = route[p];
      const double arrival =
          p == 0 ? startTime + fromDepot[c] : t[p - 1] + service[route[p - 1]] + travel[route[p - 1]][c];
      t[p] = std::max(ready[c], arrival);
    }
    return t;
  }
  double returnTime(const std::vector<std::uint32_t>& route) const {
    // Needs a non-empty route, because it reads the last visit; cost() skips empty routes before
    // calling it.
    const std::vector<double> t = starts(route);
    return t.back() + service[route.back()] + toDepot[route.back()];
  }

  // The cost of the routes, +inf when they break a constraint.
  double cost(const std::vector<std::vector<std::uint32_t>>& routes) const {
    // Relies on each customer being in exactly one route, as forEachRouting arranges. The -1 would
    // otherwise be taken for a real position.
    std::vector<int> routeOf(n, -1), positionOf(n, -1);
    for (std::size_t r = 0; r < routes.size(); ++r)
      for (std::size_t p = 0; p < routes[r].size(); ++p) {
        routeOf[routes[r][p]] = int(r);
        positionOf[routes[r][p]] = int(p);
      }
    for (const auto& [a, b] : precedences)
      if (routeOf[a] != routeOf[b] || positionOf[a] > positionOf[b]) return kInf;
    for (const auto& [a, b] : sameRoute)
      if (routeOf[a] != routeOf[b]) return kInf;
    double c = 0;
    // Positions count from 0 within the route that holds the customer, whichever route that is.
    for (const auto& [customer, w] : positions) c += w * positionOf[customer];
    for (const auto& route : routes) {
      const auto size = static_cast<std::int64_t>(route.size());
      // Size and loads are checked before empty routes are skipped: an unused route still breaks a
      // least size of 1 or a lower load above 0.
      if (size < minSize || size > maxSize) return kInf;
      if (hasLoads) {
        double load = 0;
        for (const std::uint32_t v : route) load += demand[v];
        if (load > capacity || load < lowerLoad) return kInf;
      }
      if (hasRunning) {
        double load = 0;
        for (const std::uint32_t v : route) {
          load += deltas[v];
          // Checked after each customer and not just at the end: changes of +5 and -4 under a
          // limit of 4 fail at the first stop although the total is 1.
          if (load > runCapacity || load < runLower) return kInf;
        }
      }
      // An empty route drives no legs and pays no cost of use, and the code below needs a first
      // and a last customer.
      if (route.empty()) continue;
      for (std::size_t p = 0; p + 1 < route.size(); ++p) c += distance[route[p]][route[p + 1]];
      if (hasLegs) c += out[route.front()] + back[route.back()];
      if (hasUsed) c += usedCost;
      if (hasWindows) {
        const std::vector<double> t = starts(route);
        for (std::size_t p = 0; p < route.size(); ++p) {
          // Lateness is measured at the end of the service: a start at 18 with a service of 5 and
          // a due time of 20 is 3 late.
          const double late = t[p] + service[route[p]] - due[route[p]];
          // Does not ask for the lateness flag; draw() sets that flag whenever the windows are
          // hard, so the two stay consistent.
          if (hard && late > 0) return kInf;
          if (lateness) c += std::max(0.0, late);
        }
        if (depotDue) {
          const double late = returnTime(route) - depotDueTime;
          if (hard && late > 0) return kInf;
          if (!hard) c += std::max(0.0, late);
        }
      }
    }
    return c;
  }
};

// A linear form read off a tree of sums and weighted sums, and of maxima
// under a positive weight, each an extra column bounded below by its
// constant and its operands (exact under minimisation).
struct Linear;
// Holds Linear while that type is only declared, which std::vector permits for a member as long as
// the type is complete before the member is used.
struct Maximum {
  double constant = 0;
  std::vector<Linear> operands;
};
struct Linear {
  double constant = 0;
  std::map<std::uint32_t, double> weights;
  std::vector<std::pair<double, Maximum>> maxima;
  // Turns false once some part cannot be read as a linear form, and stays so. The other fields are
  // then incomplete and must not be used.
  bool linear = true;
};

// Adds factor times the node to the form and recurses through sums. With factor 2, a scalar sum of
// constant 1 and coefficient 3 on x adds 2 to the constant and 6 to the weight of x. A decision
// reached along several paths has its weights added up.
void addLinear(PNode node, double factor, Linear& form) {
  const NodeKind k = node.type();
  if (k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat) {
    form.weights[node.index] += factor;
  } else if (k == kind::kConstant) {
    form.constant += factor * node.value();
  } else if (k == kind::kSum || k == kind::kScalarSum) {
    // value() of a sum is its constant part, which is added apart from the operands.
    form.constant += factor * node.value();
    for (std::uint32_t s = 0; s < node.operandCount(); ++s) {
      const double w = k == kind::kScalarSum ? node.coefficient(s) : 1.0;
      addLinear(node.operand(s), factor * w, form);
    }
  } else if (k == kind::kMax && factor > 0) {
    // Accepted only with a positive factor: minimising then presses the extra column down onto the
    // maximum. With a negative factor the column would grow without limit, so that case falls
    // through to the refusal below.
    Maximum m;
    m.constant = node.value();
    for (const PNode o : node.operands()) {
      m.operands.emplace_back();
      // The operands are read with factor 1; the outer factor is kept beside the maximum and
      // applied once, to its value.
      addLinear(o, 1.0, m.operands.back());
      form.linear = form.linear && m.operands.back().linear;
    }
    form.maxima.emplace_back(factor, std::move(m));
  } else {
    form.linear = false;
  }
}

// Evaluates the maxima exactly, without the extra columns. A decision missing from the point makes
// at() throw, so a gap in the mapping cannot pass as 0.
double valueOf(const Linear& form, const std::unordered_map<std::uint32_t, double>& point) {
  double v = form.constant;
  for (const auto& [index, w] : form.weights) v += w * point.at(index);
  for (const auto& [w, m] : form.maxima) {
    double x = m.constant;
    for (const Linear& o : m.operands) x = std::max(x, valueOf(o, point));
    v += w * x;
  }
  return v;
}

// Every split of the customers into k ordered routes (with repeats).
template <class Visit>
void forEachRouting(const Instance& in, Visit visit) {
  std::vector<std::uint32_t> order(in.n);
  // next_permutation visits all orders only when it starts from the sorted one.
  std::iota(order.begin(), order.end(), 0u);
  do {
    if (in.k == 1) {
      visit(std::vector<std::vector<std::uint32_t>>{order});
      // In a do-while loop continue jumps to the condition, so the next permutation is still
      // taken.
      continue;
    }
    // Covers one or two routes, the fleets that draw() makes. Cuts 0 and n are included so that
    // either route can be empty: 2 customers give 2 orders with 3 cuts each, hence 6 routings.
    for (std::uint32_t cut = 0; cut <= in.n; ++cut) {
      visit(std::vector<std::vector<std::uint32_t>>{{order.begin(), order.begin() + cut},
                                                    {order.begin() + cut, order.end()}});
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// The value of every decision created for the routes.
std::unordered_map<std::uint32_t, double> pointOf(const HomogeneousFormulation& v, const Instance& in,
                                                  const std::vector<std::vector<std::uint32_t>>& routes) {
  const std::uint32_t n = in.n;
  std::unordered_map<std::uint32_t, double> point;
  // Sets each arc to 0 first, the diagonal included, so that the rows find a value for the arcs no
  // route uses.
  for (const auto& line : v.arcs)
    for (const ArcVariable& a : line) point[a.node.index] = 0;
  for (const auto& route : routes) {
    if (route.empty()) continue;
    point[v.arcs[n][route.front()].node.index] = 1;
    point[v.arcs[route.back()][n].node.index] = 1;
    double load = 0;
    for (std::size_t p = 0; p < route.size(); ++p) {
      const std::uint32_t c = route[p];
      if (p + 1 < route.size()) point[v.arcs[c][route[p + 1]].node.index] = 1;
      point[v.ranks[c].node.index] = double(p);
      // The label of a route is its first customer, which matches label(i) = i for the one that
      // opens it.
      if (!v.routeLabels.empty()) point[v.routeLabels[c].node.index] = route.front();
      if (in.hasLoads) load += in.demand[c];
      // The running total already includes customer c, in line with a load variable whose lower
      // bound is the customer's own demand.
      for (const auto& [index, loads] : v.capacityLoads) point[loads.variables[c].node.index] = load;
    }
    double level = 0;
    // A second pass for the running load: it follows the signed changes, not the demands, and its
    // variables are filed separately.
    for (const std::uint32_t c : route) {
      if (in.hasRunning) level += in.deltas[c];
      for (const auto& [index, levels] : v.incrementalLoads) point[levels.variables[c].node.index] = level;
    }
    for (const auto& [index, times] : v.timeVariables) {
      const std::vector<double> t = in.starts(route);
      for (std::size_t p = 0; p < route.size(); ++p) {
        point[times.startTimes[route[p]].node.index] = t[p];
        if (!times.returnLateness.empty()) {
          // Only the last customer returns to the depot, so it alone carries the lateness of the
          // return; the others get 0.
          const double late = p + 1 == route.size() ? std::max(0.0, in.returnTime(route) - in.depotDueTime) : 0.0;
          point[times.returnLateness[route[p]].node.index] = late;
        }
      }
    }
  }
  return point;
}

// Draws one instance. The raw generator output is used because the standard fixes it for mt19937,
// whereas the distributions may differ between libraries. Adding, dropping or moving a draw shifts
// all later instances and with them the counts checked at the end of the oracle.
Instance draw(std::mt19937& rng, int trial) {
  // Both ends are included: pick(0, 2) gives 0, 1 or 2.
  const auto pick = [&rng](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
  Instance in;
  // Customer counts cycle through 1 to 4, small enough to list all orders.
  in.n = 1 + std::uint32_t(trial % 4);
  in.k = 1 + std::uint32_t(pick(0, 1));
  const auto values = [&](int lo, int hi) {
    std::vector<double> v(in.n);
    for (double& x : v) x = pick(lo, hi);
    return v;
  };
  // At least ceil(n / k), so that the lists can hold all customers: 3 customers in 2 lists need
  // room for 2. The least size is drawn independently and may exceed the greatest, which makes
  // some of the infeasible instances.
  in.maxSize = pick(std::max<int>(1, int((in.n + in.k - 1) / in.k)), int(in.n));
  in.minSize = pick(0, 2);
  for (std::uint32_t i = 0; i < in.n; ++i) in.distance.push_back(values(0, 20));
  in.hasLegs = pick(0, 2) != 0;
  in.out = values(0, 15);
  in.back = values(0, 15);
  in.hasUsed = pick(0, 2) == 0;
  in.usedCost = pick(0, 30);
  in.hasLoads = pick(0, 1) == 0;
  in.demand = values(1, 5);
  in.capacity = pick(3, 12);
  in.lowerLoad = pick(0, 2) == 0 ? double(pick(0, 5)) : -kInf;
  in.hasRunning = pick(0, 2) == 0;
  in.deltas = values(-4, 4);
  in.runCapacity = pick(2, 8);
  in.runLower = pick(0, 1) == 0 ? -double(pick(0, 4)) : -kInf;
  in.hasWindows = pick(0, 1) == 0;
  in.hard = pick(0, 2) == 0;
  in.lateness = in.hard || pick(0, 2) != 0;
  // Without lateness the return is switched on, so a time window has at least one kind of term and
  // its sum is never empty.
  in.depotDue = pick(0, 1) == 0 || !in.lateness;
  in.ready = values(0, 30);
  in.service = values(0, 5);
  in.due = values(10, 60);
  if (in.hard) {
    // Moves the hard due times from 10 to 60 up to 40 to 90; with soft ones a missed date costs
    // something but does not rule the routing out.
    for (double& d : in.due) d += 30;
  }
  in.fromDepot = values(0, 10);
  in.toDepot = values(0, 10);
  for (std::uint32_t i = 0; i < in.n; ++i) in.travel.push_back(values(1, 15));
  in.startTime = pick(0, 5);
  in.depotDueTime = pick(20, 90);
  if (in.n >= 2 && pick(0, 2) == 0) {
    const std::int64_t a = pick(0, int(in.n) - 1);
    std::int64_t b = pick(0, int(in.n) - 2);
    // Skips a, so the two customers differ: with n = 3 and a = 1, a draw of 0 stays 0 and a draw
    // of 1 becomes 2.
    if (b >= a) ++b;
    in.precedences.push_back({a, b});
    // The collectors record the same route with every precedence.
    in.sameRoute.push_back({std::min(a, b), std::max(a, b)});
  }
  if (pick(0, 2) == 0) in.positions.push_back({std::uint32_t(pick(0, int(in.n) - 1)), double(pick(-5, 5))});
  // A second read of the same customer when there is a first one, so that two positions have to
  // share one rank with their weights added up.
  if (pick(0, 3) == 0) in.positions.push_back({in.positions.empty() ? 0u : in.positions.front().first, 1.0});
  if (in.n >= 3 && pick(0, 3) == 0) {
    const std::int64_t a = pick(0, int(in.n) - 1);
    // The neighbour of a, wrapping around at n, so it differs from a. The pair may repeat the one
    // recorded with a precedence.
    const std::int64_t b = (a + 1) % in.n;
    in.sameRoute.push_back({std::min(a, b), std::max(a, b)});
  }
  return in;
}

// Random small fleets of identical trucks: the rows the formulation leaves
// hold every routing of the model (mapped to arcs, ranks, loads, times and
// labels), its objective is the routing's cost there, and the MIP optimum
// over the rows is the brute-force optimum (infeasible when no routing
// satisfies the model).
TEST(RoutingHomogeneousReformulator, OracleAgainstBruteForce) {
  // A fixed seed gives the same 160 instances on each run, 40 for each number of customers.
  std::mt19937 rng(132110);
  int feasible = 0, withWindows = 0, withLoads = 0, withPrecedences = 0, withRunning = 0, infeasible = 0;
  for (int trial = 0; trial < 160; ++trial) {
    const Instance in = draw(rng, trial);
    SCOPED_TRACE(in.text());
    withWindows += in.hasWindows;
    withLoads += in.hasLoads;
    withPrecedences += !in.precedences.empty();
    withRunning += in.hasRunning;

    Fleet f(in.k, in.n, in.minSize, in.maxSize);
    std::vector<PNode> objectiveParts;
    {
      ArcDistanceDescriptor d;
      d.terms = f.routeTerms();
      d.sumNode = f.sumOf(d.terms);
      d.distances = shared(in.distance);
      f.problem.arcDistances.push_back(d);
      objectiveParts.push_back(d.sumNode);
    }
    if (in.hasLegs) {
      DepotDistanceDescriptor d;
      d.terms = f.routeTerms();
      d.sumNode = f.sumOf(d.terms);
      d.fromDepot = shared(in.out);
      d.toDepot = shared(in.back);
      f.problem.depotDistances.push_back(d);
      objectiveParts.push_back(d.sumNode);
    }
    if (in.hasUsed) {
      f.problem.usedRouteIndicators = f.routeTerms();
      std::vector<double> weights(in.k, in.usedCost);
      // The same weight for each route, as identical trucks require; cost() charges it per
      // non-empty route.
      f.problem.usedRouteSum = f.b.op(kind::kScalarSum, kI, f.problem.usedRouteIndicators, 0, weights);
      f.problem.usedRouteCoef = in.usedCost;
      f.problem.hasUsedRouteTerm = true;
      objectiveParts.push_back(f.problem.usedRouteSum);
    }
    if (in.hasLoads) f.addLoads(in.demand, in.capacity, in.lowerLoad);
    if (in.hasWindows) {
      TimeWindowDescriptor w;
      if (in.lateness) w.latenessTerms = f.routeTerms();
      if (in.depotDue) w.returnTerms = f.routeTerms();
      std::vector<PNode> terms = w.latenessTerms;
      terms.insert(terms.end(), w.returnTerms.begin(), w.returnTerms.end());
      w.sumNode = f.sumOf(terms);
      if (in.hard) {
        w.sumNode.setFailable(false);
        // Hard windows are stated by the fixed sum and left out of the objective, where they would
        // add nothing.
        w.sumNode.setBounds({0, 0});
      } else {
        objectiveParts.push_back(w.sumNode);
      }
      w.readyTimes = in.ready;
      w.dueTimes = in.due;
      w.serviceTimes = in.service;
      w.travelTimes = shared(in.travel);
      w.fromDepotTimes = shared(in.fromDepot);
      w.toDepotTimes = shared(in.toDepot);
      w.startTime = in.startTime;
      w.depotDueTime = in.depotDueTime;
      w.hasLateness = in.lateness;
      w.hasDepotDue = in.depotDue;
      w.hardDueTimes = in.hard;
      // Comes last because it is computed from the fields filled above.
      w.latestStarts = latestStartTimes(w, in.n);
      f.problem.timeWindows.push_back(w);
    }
    for (const auto& pair : in.precedences) {
      f.problem.precedencePairs.insert(pair);
      f.problem.precedenceConstraints.push_back(f.constraintOn(f.problem.lists[0]));
    }
    for (const auto& pair : in.sameRoute) {
      f.problem.sameRoutePairs.insert(pair);
      f.problem.sameRouteConstraints.push_back(f.constraintOn(f.problem.lists[0]));
    }
    if (in.hasRunning) {
      IncrementalCapacityRecord running;
      // Kept apart from the indices starting at 1000 that addLoads hands out.
      running.demandsIndex = 2000;
      for (const PNode list : f.problem.lists) running.constraintNodes.push_back(f.constraintOn(list));
      running.deltas = in.deltas;
      running.maxLoad = in.runCapacity;
      // Reads the precedence pairs, so it has to come after the loop that records them.
      running.minLoad = incrementalMinLoad(in.deltas, f.problem.precedencePairs, in.runLower);
      f.problem.incrementalCapacities.push_back(running);
    }
    for (const auto& [customer, w] : in.positions) {
      // The graph reads the first list only, while cost() takes the position in whichever route
      // holds the customer. The two agree because the rewrite replaces the read by the customer's
      // rank.
      const PNode position = f.b.op(kind::kIndexOf, kI, {f.problem.lists[0], f.b.constant(customer)});
      f.problem.positions.push_back({position, customer});
      objectiveParts.push_back(f.b.op(kind::kScalarSum, kI, {position}, 0, {w}));
    }
    const PNode objective = f.sumOf(objectiveParts);
    f.dag.addObjective(objective, 0);

    // Nodes from here on are made by the run, which is how the rows and decisions are picked out
    // below.
    const std::uint32_t firstCreated = f.dag.nodeCount();
    LinearizationState state(f.dag);
    PNodeRemovalSet removal;
    HomogeneousFormulation v;
    f.run(state, removal, &v);
    // What the model said over the lists goes, the objective stays.
    for (const PNode l : f.problem.lists) EXPECT_TRUE(removal.contains(l));
    // Covers each constraint that the graph still has after the run, so the new rows must bind
    // through their bounds and not as constraints.
    for (const std::uint32_t c : f.dag.constraints()) EXPECT_TRUE(removal.contains(PNode(&f.dag, c)));
    EXPECT_FALSE(removal.contains(objective));

    Linear cost;
    // Read after the run, when the terms over the lists have been replaced by decisions; before it
    // the form would not be linear.
    addLinear(objective, 1.0, cost);
    ASSERT_TRUE(cost.linear) << objective.toString();
    std::vector<PNode> rows, decisions;
    for (std::uint32_t i = firstCreated; i < f.dag.nodeCount(); ++i) {
      const PNode node{&f.dag, i};
      if (rewrite_test::isDecisionKind(node.type())) {
        decisions.push_back(node);
        continue;
      }
      // A node with parents is part of another expression, and one set for removal no longer
      // counts. What remains stands alone and must be a row.
      if (node.parentCount() != 0 || removal.contains(node)) continue;
      ASSERT_TRUE(node.type() == kind::kSum || node.type() == kind::kScalarSum || node.type() == kind::kDoubleEq)
          << node.toString();
      rows.push_back(node);
    }
    // A double_eq row a = b reads as a - b in [0, 0].
    const auto termsOf = [](PNode row) {
      std::vector<std::pair<PNode, double>> terms;
      for (std::uint32_t s = 0; s < row.operandCount(); ++s) {
        const double w = row.type() == kind::kScalarSum ? row.coefficient(s)
                         : row.type() == kind::kDoubleEq ? (s == 0 ? 1.0 : -1.0)
                                                         : 1.0;
        terms.emplace_back(row.operand(s), w);
      }
      return terms;
    };
    const auto rangeOf = [](PNode row) {
      return row.type() == kind::kDoubleEq ? DoubleInterval{0, 0} : DoubleInterval{row.lower(), row.upper()};
    };
    for (const PNode row : rows) {
      if (row.type() == kind::kDoubleEq) {
        // Reading the row as a - b = 0 is valid only if the equality is forced to hold.
        ASSERT_EQ(row.lower(), 1);
      }
    }

    double best = kInf;
    forEachRouting(in, [&](const std::vector<std::vector<std::uint32_t>>& routes) {
      const double c = in.cost(routes);
      // Only routings that satisfy the model must fit the rows; nothing is asked about the others
      // here, and the optimum below shows whether the rows let in something cheaper.
      if (c == kInf) return;
      best = std::min(best, c);
      const auto point = pointOf(v, in, routes);
      EXPECT_NEAR(valueOf(cost, point), c, 1e-9);
      for (const PNode row : rows) {
        // The constant part of a sum counts towards the value that its bounds limit.
        double a = row.type() == kind::kDoubleEq ? 0 : row.value();
        for (const auto& [x, w] : termsOf(row)) a += w * point.at(x.index);
        const DoubleInterval r = rangeOf(row);
        EXPECT_TRUE(a >= r.lo - 1e-9 && a <= r.hi + 1e-9) << row.toString() << " at " << a;
      }
      for (const PNode x : decisions) {
        const auto at = point.find(x.index);
        // pointOf gives values to the decisions of the formulation's own tables; a decision
        // outside them has no expected value to check.
        if (at == point.end()) continue;
        EXPECT_TRUE(at->second >= x.lower() - 1e-9 && at->second <= x.upper() + 1e-9)
            << x.toString() << " at " << at->second;
      }
    });

    mipsolver::MipSolver mip;
    std::unordered_map<std::uint32_t, std::int32_t> column;
    std::int32_t columns = 0;
    // Adds one column and derives its kind from the bounds. Infinite bounds are expressed by the
    // kind and not passed on as numbers.
    const auto newColumn = [&](double lower, double upper, bool integral) {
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
    const auto columnOf = [&](PNode x) {
      const auto it = column.find(x.index);
      if (it != column.end()) return it->second;
      // Written as a negated <= so that a NaN bound counts as empty too.
      emptyBounds = emptyBounds || !(x.lower() <= x.upper());
      // Crossed bounds are closed to a single point so that the facade gets a valid column; the
      // flag above remembers that the model is infeasible. Integrality follows the sub-value type.
      const std::int32_t j = newColumn(x.lower(), std::max(x.lower(), x.upper()), x.subValueType() != kF);
      column.emplace(x.index, j);
      return j;
    };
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
    for (const PNode row : rows) {
      std::map<std::int32_t, double> entries;
      // Adds up the weights when a row names the same decision twice, so each column occurs once
      // in the row.
      for (const auto& [x, w] : termsOf(row)) entries[columnOf(x)] += w;
      const DoubleInterval r = rangeOf(row);
      // Moves the constant of the row into its limits: a constant of 2 with bounds [0, 5] leaves
      // [-2, 3] for the variable part.
      const double shift = row.type() == kind::kDoubleEq ? 0 : row.value();
      if (!(r.lo <= r.hi)) emptyBounds = true;
      addRow(entries, r.lo - shift, r.hi - shift);
    }
    // Gives a column to decisions that no row reads as well, so that their bounds are checked for
    // emptiness.
    for (const PNode x : decisions) (void)columnOf(x);
    for (const auto& [index, w] : cost.weights) mip.setObjectiveCoefficient(columnOf(PNode{&f.dag, index}), w);
    for (const auto& [w, m] : cost.maxima) {
      // One column z stands for the maximum. For max(0, x - 5) it gets the lower bound 0 and the
      // row z - x >= -5, and its positive cost pulls it down to the larger of the two.
      const std::int32_t z = newColumn(m.constant, kInf, false);
      mip.setObjectiveCoefficient(z, w);
      for (const Linear& o : m.operands) {
        // A maximum inside a maximum would need a column of its own, which this translation does
        // not create.
        ASSERT_TRUE(o.maxima.empty());
        std::map<std::int32_t, double> entries{{z, 1.0}};
        for (const auto& [index, x] : o.weights) entries[columnOf(PNode{&f.dag, index})] -= x;
        addRow(entries, o.constant, kInf);
      }
    }
    if (best == kInf) {
      ++infeasible;
      // An empty range of a row or a decision already proves infeasibility, and the clamped
      // columns would no longer show it, so there is nothing to solve.
      if (emptyBounds) continue;
      mip.Optimize();
      EXPECT_EQ(mip.getStatus(), mipsolver::SolveStatus::Infeasible);
      continue;
    }
    // Some routing satisfies the model, so an empty range would mean that the formulation has cut
    // it off.
    ASSERT_FALSE(emptyBounds);
    ++feasible;
    mip.Optimize();
    ASSERT_EQ(mip.getStatus(), mipsolver::SolveStatus::Optimal);
    // The constant of the objective was not given to the solver and is added here. The tolerance
    // is wider than the 1e-9 used at the mapped points, because this value comes from a numerical
    // solve.
    EXPECT_NEAR(mip.getObjectiveValue() + cost.constant, best, 1e-6);
  }
  // The draws cover each kind of model.
  EXPECT_GT(feasible, 60);
  EXPECT_GT(infeasible, 5);
  EXPECT_GT(withWindows, 40);
  EXPECT_GT(withLoads, 40);
  EXPECT_GT(withPrecedences, 20);
  EXPECT_GT(withRunning, 30);
}

}  // namespace routing_homogeneous_test
}  // namespace vorlan
