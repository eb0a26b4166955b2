// The routing linearization driver: which fleets it forms and how it would
// formulate them, the float conversion it propagates above the permutations'
// time expressions, the removal of what the formulations left obsolete, and
// whole runs over small graphs.
#include "presolve/routing/RoutingReformulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PActionError.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace routing_reformulator_test {

using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;
constexpr SubValueType kF = subvalue::kFloat;

struct Fixture {
  BModel model;
  Preprocessor preprocessor{model};
  PDag dag;
  Builder b{dag};

  PNode fixed(PNode n) {
    dag.addConstraint(n);
    return n;
  }
  // partition(F(L1 .. Lk)) fixed to true, the lists over n values; the
  // lists and their family cannot fail, as the converter leaves them.
  std::vector<PNode> fleet(std::uint32_t k, std::int64_t n) {
    std::vector<PNode> lists;
    for (std::uint32_t l = 0; l < k; ++l) {
      lists.push_back(rewrite_test::namedList(b, "R" + std::to_string(l), n));
      lists.back().setFailable(false);
    }
    const PNode family = addCollectionFamily(dag, n);
    for (const PNode l : lists) family.addOperand(l);
    family.setFailable(false);
    fixed(b.op(kind::kPartition, kB, {family}));
    return lists;
  }
  RoutingReformulator reformulator(std::int32_t sizeLimit = 500, std::int32_t heterogeneousLimit = 100000) {
    return RoutingReformulator(preprocessor, dag, sizeLimit, heterogeneousLimit, 500000.0);
  }
};

TEST(RoutingReformulatorTest, TheReformulatorKeepsItsParameters) {
  Fixture f;
  const RoutingReformulator r = f.reformulator(7, 11);
  EXPECT_EQ(r.name(), "RoutingReformulator");
  EXPECT_EQ(r.maxRoutingReformulationSize(), 7);
  EXPECT_EQ(r.maxHeterogeneousRoutingReformulationSize(), 11);
  EXPECT_EQ(r.maxLinearizeCountUnionSumDomainSize(), 500000.0);
}

// A fleet forms a routing structure only when its lists range over at most
// "maxRoutingReformulationSize" values. A fleet of alike trucks is
// linearized by the homogeneous formulation and counted: its lists, their
// family and the partition go, the arcs and rows come; a fleet beyond the
// limit keeps its lists and nothing is counted.
TEST(RoutingReformulatorTest, AFleetBeyondTheSizeLimitFormsNoStructure) {
  struct Case {
    std::int64_t n;
    std::int32_t limit;
    std::size_t structures;
  };
  const std::vector<Case> cases = {{500, 500, 1}, {501, 500, 0}, {4, 4, 1}, {5, 4, 0}, {3, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", limit " << c.limit);
    Fixture f;
    const std::vector<PNode> lists = f.fleet(2, c.n);
    LinearizationState state(f.dag);
    RoutingReformulator r = f.reformulator(c.limit);
    const std::uint32_t nodes = f.dag.nodeCount();
    const std::vector<std::uint32_t> listExpressions = {lists[0].modelIndex(), lists[1].modelIndex()};
    r.run(state);
    EXPECT_EQ(r.fleetFormulations().size(), c.structures);
    EXPECT_EQ(r.permutationCount(), 0u);
    std::size_t listsLeft = 0, families = 0, arcs = 0;
    for (std::uint32_t i = 0; i < f.dag.nodeCount(); ++i) {
      listsLeft += f.dag.type(i) == kind::kList;
      families += f.dag.type(i) == kind::kCollectionFamily || f.dag.type(i) == kind::kPartition;
      arcs += f.dag.type(i) == kind::kBoolean;
      // No model decision is left bound to a linearized list.
      if (c.structures == 1) {
        EXPECT_NE(f.dag.modelIndex(i), listExpressions[0]);
        EXPECT_NE(f.dag.modelIndex(i), listExpressions[1]);
      }
    }
    if (c.structures == 0) {
      EXPECT_EQ(f.dag.nodeCount(), nodes);
      EXPECT_EQ(listsLeft, 2u);
    } else {
      EXPECT_EQ(listsLeft, 0u);
      EXPECT_EQ(families, 0u);
      EXPECT_EQ(arcs, std::size_t(c.n + 1) * std::size_t(c.n + 1));
    }
    EXPECT_EQ(state.routingCounts().homogeneousFleet, c.structures);
    EXPECT_EQ(state.routingCounts().heterogeneousFleet, 0u);
    EXPECT_EQ(state.routingCounts().permutation, 0u);
  }
}

TEST(RoutingReformulatorTest, RegistrationWithdrawsAFleetSharingAList) {
  Fixture f;
  const std::vector<PNode> first = f.fleet(2, 6);
  const PNode other = rewrite_test::namedList(f.b, "S", 6);
  const PNode family = addCollectionFamily(f.dag, 6);
  family.addOperand(first[1]);
  family.addOperand(other);
  f.fixed(f.b.op(kind::kPartition, kB, {family}));
  const std::vector<PNode> third = f.fleet(3, 6);
  // The matches of the three partitions, in node order.
  std::vector<PartitionMatch> matches = {{PNode{}, PNode{}, first}, {PNode{}, family, {first[1], other}},
                                         {PNode{}, PNode{}, third}};
  RoutingDetection detection;
  detection.registerProblems(matches, 500);
  ASSERT_EQ(detection.problems.size(), 2u);
  // The second is withdrawn whole; the third takes its index.
  EXPECT_EQ(detection.problems.at(1).nbRoutes, 3u);
  EXPECT_EQ(detection.problemOfList(other.index), -1);
  EXPECT_EQ(detection.problemOfList(third[2].index), 1);
  EXPECT_TRUE(detection.coversProblemLists(std::vector<PNode>{third[2], third[0], third[1]}));
  const RoutingProblemData& s = detection.problems.at(0);
  EXPECT_EQ(s.nbItems, 6u);
  // Lists of free size: [0, 6]; an item takes a position in [0, 5].
  EXPECT_EQ(s.countRange.lo, 0);
  EXPECT_EQ(s.countRange.hi, 6);
  ASSERT_EQ(s.positionIntervals.size(), 6u);
  EXPECT_EQ(s.positionIntervals[5].lo, 0);
  EXPECT_EQ(s.positionIntervals[5].hi, 5);
}

TEST(RoutingReformulatorTest, TheFleetFormulationFollowsHomogeneityAndSize) {
  constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
  struct Case {
    bool homogeneous;
    std::uint32_t n;
    std::uint32_t k;
    std::int64_t limit;
    FleetFormulation expected;
  };
  const std::vector<Case> cases = {
      {false, 30, 112, 100000, FleetFormulation::None},           // 100800
      {false, 30, 111, 100000, FleetFormulation::Heterogeneous},  // 99900
      {false, 500, 20000, 2000000000, FleetFormulation::None},    // 5e9
      {true, 500, 20000, 2000000000, FleetFormulation::Homogeneous},
      {true, kMax32, kMax32, 0, FleetFormulation::Homogeneous},
      {false, kMax32, kMax32, kMax64, FleetFormulation::None},  // beyond 64 bits
      {false, 65536, 65536, kMax64, FleetFormulation::Heterogeneous},  // 2^48
      {false, 0, 5, 0, FleetFormulation::Heterogeneous},
      {false, 1, 1, -1, FleetFormulation::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.homogeneous << " n " << c.n << " k " << c.k << " limit " << c.limit);
    EXPECT_EQ(chooseFleetFormulation(c.homogeneous, c.n, c.k, c.limit), c.expected);
  }
}

TEST(RoutingReformulatorTest, AStructureSharesItsDataWhenEveryTableIsUniform) {
  RoutingProblemData s;
  EXPECT_TRUE(sharesFleetData(s));
  ArcDistanceDescriptor d;
  d.distances.uniform = true;
  s.arcDistances.push_back(d);
  EXPECT_TRUE(sharesFleetData(s));
  TimeWindowDescriptor t;
  t.travelTimes.uniform = true;
  t.toDepotTimes.uniform = true;
  t.fromDepotTimes.uniform = false;
  s.timeWindows.push_back(t);
  EXPECT_FALSE(sharesFleetData(s));
}

// The time expressions of a permutation made float: a rewritten lateness
// sum passes the conversion to its parents, a return lateness is converted
// itself first.
struct TimeGraph : Fixture {
  PNode t = b.decision("t", kind::kFloat, 0, 100);
  PNode x = b.integer("x", 0, 10);
  PNode y = b.integer("y", 0, 10);

  std::map<std::uint32_t, PermutationMatch> permutation(PNode latenessSum, PNode returnLateness) {
    TimeWindowRecord record;
    record.latenessSum = latenessSum;
    record.hasLatenessSum = !latenessSum.isEmpty();
    record.returnLateness = returnLateness;
    record.hasReturn = !returnLateness.isEmpty();
    PermutationMatch match;
    match.timeWindows.push_back(record);
    return {{0u, match}};
  }
};

TEST(RoutingReformulatorTest, ConversionReachesEveryIntegerAncestorOfTheConvertibleKinds) {
  TimeGraph g;
  const PNode lateness = g.b.op(kind::kSum, kF, {g.t});
  const PNode total = g.b.op(kind::kSum, kI, {lateness, g.x});
  const PNode worst = g.b.op(kind::kMax, kI, {total, g.y});
  g.dag.addObjective(worst, 0);
  const PNode untouched = g.b.op(kind::kSum, kI, {g.x, g.y});
  propagateFloatConversion(g.permutation(lateness, PNode{}));
  EXPECT_EQ(total.type(), kind::kSum);
  EXPECT_EQ(total.subValueType(), kF);
  EXPECT_EQ(worst.type(), kind::kMax);
  EXPECT_EQ(worst.subValueType(), kF);
  ASSERT_EQ(total.operandCount(), 2u);
  EXPECT_EQ(total.operand(0), lateness);
  EXPECT_EQ(total.operand(1), g.x);
  ASSERT_EQ(worst.operandCount(), 2u);
  EXPECT_EQ(worst.operand(0), total);
  EXPECT_EQ(worst.operand(1), g.y);
  EXPECT_EQ(untouched.subValueType(), kI);
  EXPECT_EQ(g.x.subValueType(), kI);
}

TEST(RoutingReformulatorTest, AReturnLatenessIsConvertedWithItsAncestors) {
  TimeGraph g;
  const PNode offset = g.b.op(kind::kSum, kF, {g.t}, -50, {});
  const PNode late = g.b.op(kind::kMax, kI, {offset}, 0, {});
  const PNode weighted = g.b.op(kind::kScalarSum, kI, {late, g.x}, 0, {3, 1});
  g.dag.addObjective(weighted, 0);
  propagateFloatConversion(g.permutation(PNode{}, late));
  EXPECT_EQ(late.type(), kind::kMax);
  EXPECT_EQ(late.subValueType(), kF);
  EXPECT_EQ(weighted.type(), kind::kScalarSum);
  EXPECT_EQ(weighted.subValueType(), kF);
  ASSERT_EQ(weighted.coefficientCount(), 2u);
  EXPECT_EQ(weighted.coefficient(0), 3.0);
}

TEST(RoutingReformulatorTest, AnAncestorThatCannotBeFloatEndsTheRun) {
  struct Case {
    std::string name;
    NodeKind parent;
    bool onReturn;
  };
  const std::vector<Case> cases = {
      {"abs over the return lateness", kind::kAbs, true},
      {"abs over the lateness sum", kind::kAbs, false},
      {"mod over the return lateness", kind::kModulo, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeGraph g;
    const PNode offset = g.b.op(kind::kSum, kF, {g.t}, -50, {});
    const PNode time = c.onReturn ? g.b.op(kind::kMax, kI, {offset}, 0, {}) : offset;
    const std::vector<PNode> operands =
        c.parent == kind::kModulo ? std::vector<PNode>{time, g.b.constant(7)} : std::vector<PNode>{time};
    g.dag.addObjective(g.b.op(c.parent, kI, operands), 0);
    try {
      propagateFloatConversion(c.onReturn ? g.permutation(PNode{}, time) : g.permutation(time, PNode{}));
      ADD_FAILURE() << "no error";
    } catch (const PActionError& e) {
      EXPECT_STREQ(e.what(), "Linearization failed, node conversion could not be propagated");
    }
  }
}

// The removable nodes go even when another one of the set cannot.
TEST(RoutingReformulatorTest, ANodeStillInUseIsReportedAfterTheOthersAreRemoved) {
  Fixture f;
  const PNode x = f.b.integer("x", 0, 10);
  const PNode y = f.b.integer("y", 0, 10);
  const PNode unused = f.b.op(kind::kSum, kI, {x, y});
  const PNode used = f.b.op(kind::kSum, kI, {x, y}, 3, {});
  f.dag.addObjective(f.b.op(kind::kMax, kI, {used, x}), 0);
  const std::uint32_t nodes = f.dag.nodeCount();
  PNodeRemovalSet set{unused, used};
  try {
    removeObsoleteNodes(f.dag, set);
    ADD_FAILURE() << "no error";
  } catch (const PActionError& e) {
    EXPECT_STREQ(e.what(), "Some nodes could not be removed");
  }
  EXPECT_EQ(f.dag.nodeCount(), nodes - 1);
  // Without the node in use, the set goes whole.
  Fixture g;
  const PNode a = g.b.integer("a", 0, 1);
  g.dag.addObjective(a, 0);
  const PNode s = g.b.op(kind::kSum, kI, {a, g.b.constant(4)});
  // A node that may fail goes too once nothing reads it, with the one
  // reading it.
  const PNode fails = g.b.op(kind::kSum, kI, {a, g.b.constant(5)});
  fails.setFailable(true);
  const PNode reader = g.b.op(kind::kSum, kI, {fails});
  removeObsoleteNodes(g.dag, PNodeRemovalSet{s, fails, reader});
  // The sums and their constants go, the objective stays.
  ASSERT_EQ(g.dag.nodeCount(), 1u);
  EXPECT_EQ(g.dag.type(0), kind::kInteger);
}

TEST(RoutingReformulatorTest, AModelWithoutListsIsLeftAsItIs) {
  Fixture f;
  const PNode x = f.b.integer("x", 0, 10);
  const PNode y = f.b.integer("y", -3, 4);
  const PNode s = f.b.op(kind::kScalarSum, kI, {x, y}, 1, {2, -1});
  f.fixed(f.b.op(kind::kLeq, kB, {s, f.b.constant(9)}));
  f.dag.addObjective(f.b.op(kind::kMax, kI, {x, y}), 0);
  const std::string before = toString(f.dag);
  LinearizationState state(f.dag);
  RoutingReformulator r = f.reformulator();
  r.run(state);
  EXPECT_EQ(toString(f.dag), before);
  EXPECT_TRUE(r.fleetFormulations().empty());
  EXPECT_EQ(r.permutationCount(), 0u);
  EXPECT_EQ(state.routingCounts().permutation, 0u);
  EXPECT_FALSE(state.failed());
}

// A tour over n values as the presolve hands it over: count(L) fixed to n
// (a node that cannot fail), minimise the legs between consecutive values
// (an adjacency sum) plus the arc closing the tour.
struct TourGraph : Fixture {
  std::int64_t n;
  PNode list;
  PNode objective;

  explicit TourGraph(std::int64_t values) : n(values) {
    const double nd = double(n);
    list = rewrite_test::namedList(b, "L", n);
    const PNode count = b.op(kind::kCount, kI, {list});
    count.setBounds({nd, nd});
    count.setFailable(false);
    std::vector<std::vector<double>> rows(n, std::vector<double>(n));
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t j = 0; j < n; ++j) rows[i][j] = double((3 * i + 5 * j) % 7 + 1);
    const PNode m = rewrite_test::namedMatrix(b, "M", rows, kI);
    const PNode a = dag.addNode(kind::kFunArg, kI);
    const PNode z = dag.addNode(kind::kFunArg, kI);
    const PNode f = dag.addNode(kind::kFunction, kI);
    for (const PNode o : {a, z, b.op(kind::kAt, kI, {m, a, z})}) f.addOperand(o);
    const PNode legs =
        b.op(kind::kListAdjSum, kI, {b.op(kind::kRange, kI, {b.constant(0), b.constant(nd - 1)}), list, f});
    const PNode last = b.op(kind::kAt, kI, {list, b.constant(nd - 1)});
    const PNode first = b.op(kind::kAt, kI, {list, b.constant(0)});
    objective = b.op(kind::kSum, kI, {legs, b.op(kind::kAt, kI, {m, last, first})});
    dag.addObjective(objective, 0);
    // The list holds n values: neither it nor its reads at constant
    // positions can fail.
    for (const PNode read : {list, last, first}) {
      read.setFailable(false);
      dag.setRestrictionMarks(read.index, 0);
    }
  }
};

// The driver hands the permutation to its reformulator: one arc variable
// per pair of the n values and the closing node, filed in the routing
// record under the list's model expression; the list, what declared it and
// the body of the adjacency sum are removed, and the permutation is
// counted.
TEST(RoutingReformulatorTest, ATourIsLinearizedAndItsListRemoved) {
  for (const std::int64_t n : {2, 3, 5}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    TourGraph g(n);
    const std::uint32_t listExpression = g.list.modelIndex();
    LinearizationState state(g.dag);
    RoutingReformulator r = g.reformulator();
    r.run(state);
    EXPECT_EQ(r.permutationCount(), 1u);
    EXPECT_EQ(state.routingCounts().permutation, 1u);
    EXPECT_EQ(state.routingCounts().homogeneousFleet + state.routingCounts().heterogeneousFleet, 0u);
    EXPECT_TRUE(r.fleetFormulations().empty());
    for (std::uint32_t i = 0; i < g.dag.nodeCount(); ++i) {
      EXPECT_NE(g.dag.type(i), kind::kList) << i;
      EXPECT_NE(g.dag.type(i), kind::kListAdjSum) << i;
      EXPECT_NE(g.dag.type(i), kind::kCount) << i;
      // The adjacency sum's body goes with it.
      EXPECT_NE(g.dag.type(i), kind::kFunction) << i;
      EXPECT_NE(g.dag.type(i), kind::kFunArg) << i;
    }
    const auto& arcs = state.routingRecord().listener().permutationArcVars();
    EXPECT_EQ(arcs.size(), std::size_t((n + 1) * (n + 1)));
    for (const auto& [node, arc] : arcs) {
      ASSERT_LT(node, g.dag.nodeCount());
      EXPECT_EQ(g.dag.type(node), kind::kBoolean);
      EXPECT_EQ(arc.a, std::int32_t(listExpression));
    }
    ASSERT_EQ(g.dag.objectives().size(), 1u);
  }
}

}  // namespace routing_reformulator_test
}  // namespace vorlan
