// The passes that create candidates, on hand-built graphs in the shape the
// adjacency-sum finder leaves: route distances
// list_adj_sum(range(Z, E), L, (a, b) => M[a][b]) with the range start Z
// written as 0, 1 - 1 or 2 - 2 and its end E as count(L) - 1, K - 1 or L.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {
namespace vrp_route_lists_test {

using rewrite_test::Builder;
using rewrite_test::describe;
constexpr SubValueType kI = subvalue::kInt;

// Three of these evaluate to 0, two of them as a sum node that still has to be evaluated. One is
// the counterexample that would skip the first pair of customers.
enum class Start { Zero, OneMinusOne, TwoMinusTwo, One };
// The range end is exclusive: four customers have three consecutive pairs, so the end must come to
// 3, whether it is written as count(L) - 1, 4 - 1 or plain 3.
enum class End { CountMinusOne, SizeMinusOne, LastIndex };

// The order of the members matters, since they are initialized as declared: the builder needs the
// graph, and the matrix is made by square, which reads both b and n. Being the first thing named,
// this matrix is called M0, a name the expected text in a later test relies on.
struct Graph {
  PDag dag;
  Builder b{dag};
  std::int64_t n = 4;
  PNode matrix = square(4);

  // Entry (i, j) is 1 + i + 2 * j, so (0, 1) is 3 and (1, 0) is 2, and swapped indices would show.
  // Rows always have n values except shortRow, which loses its last one; the default of -1 matches
  // no row.
  PNode square(std::int64_t rows, std::int64_t shortRow = -1) {
    std::vector<std::vector<double>> values;
    for (std::int64_t i = 0; i < rows; ++i) {
      std::vector<double> row;
      for (std::int64_t j = 0; j < n - (i == shortRow ? 1 : 0); ++j) row.push_back(double(1 + i + 2 * j));
      values.push_back(row);
    }
    return rewrite_test::namedMatrix(b, "M" + std::to_string(b.names.size()), values, kI);
  }
  PNode list(const std::string& name) { return rewrite_test::namedList(b, name, n); }
  // Adds by as the constant of a sum with one operand, which keeps the subtraction visible in the
  // graph instead of folding it.
  PNode shifted(PNode x, double by) { return b.op(kind::kSum, kI, {x}, by, {}); }
  PNode zero(Start s) {
    switch (s) {
      case Start::Zero: return b.constant(0);
      case Start::OneMinusOne: return shifted(b.constant(1), -1);
      case Start::TwoMinusTwo: return shifted(b.constant(2), -2);
      case Start::One: return b.constant(1);
    }
    return PNode{};
  }
  // The value is used only by the two fixed forms; the form with the count ignores it.
  PNode end(End e, PNode l, std::int64_t value) {
    switch (e) {
      case End::CountMinusOne: return shifted(b.op(kind::kCount, kI, {l}), -1);
      case End::SizeMinusOne: return shifted(b.constant(double(value)), -1);
      case End::LastIndex: return b.constant(double(value));
    }
    return PNode{};
  }
  // The function's operands are its two arguments in order and then its body, and the body indexes
  // the matrix by the first and then the second. The list itself is the second operand of the
  // adjacency sum, after the range.
  PNode route(PNode l, PNode m, Start s = Start::Zero, End e = End::CountMinusOne, std::int64_t value = 0) {
    const PNode a = dag.addNode(kind::kFunArg, kI);
    const PNode c = dag.addNode(kind::kFunArg, kI);
    const PNode f = dag.addNode(kind::kFunction, kI);
    f.addOperand(a);
    f.addOperand(c);
    f.addOperand(b.op(kind::kAt, kI, {m, a, c}));
    const PNode range = b.op(kind::kRange, kI, {zero(s), end(e, l, value)});
    return b.op(kind::kListAdjSum, kI, {range, l, f});
  }
  // Makes one family node over the lists and constrains it with a partition or disjoint node. It
  // returns the family, not the constraint.
  PNode tie(NodeKind k, const std::vector<PNode>& lists) {
    const PNode family = dag.addNode(kind::kCollectionFamily, kI);
    for (const PNode l : lists) family.addOperand(l);
    const PNode t = dag.addNode(k, subvalue::kBool);
    t.addOperand(family);
    dag.addConstraint(t);
    return family;
  }
  // Fixes the length through the bounds of the count node, without a constraint. With v equal to n
  // the list must hold every customer.
  void fixCount(PNode l, std::int64_t v) {
    const PNode c = b.op(kind::kCount, kI, {l});
    c.setBounds({double(v), double(v)});
  }
};

// Runs both passes on every form, so a form expected to stay undetected has to be refused by the
// family pass as well as by the single-tour pass.
TEST(VrpRouteListsTest, TheRangeOfARouteDistanceDecidesWhetherItCounts) {
  struct Case {
    const char* name;
    Start start;
    End end;
    std::int64_t value;  // K or L
    bool family;         // two lists under a partition, else one full list
    bool detected;
  };
  const Case cases[] = {
      {"0 .. count - 1, family", Start::Zero, End::CountMinusOne, 0, true, true},
      {"1 - 1 .. count - 1, family", Start::OneMinusOne, End::CountMinusOne, 0, true, true},
      {"2 - 2 .. count - 1, family", Start::TwoMinusTwo, End::CountMinusOne, 0, true, true},
      {"1 .. count - 1 does not start at 0", Start::One, End::CountMinusOne, 0, true, false},
      {"fixed length in a family is ignored", Start::Zero, End::SizeMinusOne, 4, true, false},
      {"0 .. n - 1 over a full list", Start::Zero, End::SizeMinusOne, 4, false, true},
      {"0 .. (n - 1) - 1 over a full list", Start::Zero, End::SizeMinusOne, 3, false, false},
      {"0 .. L = n - 1 over a full list", Start::Zero, End::LastIndex, 3, false, true},
      {"0 .. L = n over a full list", Start::Zero, End::LastIndex, 4, false, false},
      {"open form over a full list is no single tour", Start::Zero, End::CountMinusOne, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode l1 = g.list("L1");
    const PNode l2 = g.list("L2");
    PNode objective;
    if (c.family) {
      g.tie(kind::kPartition, {l1, l2});
      objective = g.b.op(kind::kSum, kI, {g.route(l1, g.matrix, c.start, c.end, c.value),
                                          g.route(l2, g.matrix, c.start, c.end, c.value)});
    } else {
      // A single tour needs a list known to be full. The constant 7 gives the objective a second
      // operand, so the total recorded for the tour must be the sum and not the route itself.
      g.fixCount(l1, g.n);
      objective = g.b.op(kind::kSum, kI, {g.route(l1, g.matrix, c.start, c.end, c.value), g.b.constant(7)});
    }
    g.dag.addObjective(objective, 0);
    // The limit of 100 is far above the four customers, so size never decides a case here.
    VrpDetector detector(g.dag, nullptr, 100);
    detector.findRouteFamilies();
    detector.findSingleTours();
    ASSERT_EQ(detector.candidates().size(), c.detected ? 1u : 0u);
    if (!c.detected) continue;
    const VrpCandidate& v = detector.candidates().front();
    EXPECT_EQ(v.status, c.family ? VrpCandidate::kFamily : VrpCandidate::kSingleList);
    ASSERT_EQ(v.distanceTerms.size(), 1u);
    EXPECT_EQ(v.distanceTerms.front().first, objective);
    // A family must have a distance entry for each of its two lists, a single tour for its one.
    EXPECT_EQ(v.distanceTerms.front().second.map(DistanceTerms::kRouteDistance).size(), c.family ? 2u : 1u);
  }
}

// Of the sums built here, inner covers only the route of L2 and perRoute only that of L1. The
// first node above both is s, while s2 lies higher. So s must be the only total, although two
// objectives lead to these routes.
TEST(VrpRouteListsTest, TheTotalIsTheLowestSumAboveEveryRoute) {
  Graph g;
  const PNode l1 = g.list("L1");
  const PNode l2 = g.list("L2");
  g.tie(kind::kDisjoint, {l1, l2});
  const PNode r1 = g.route(l1, g.matrix);
  const PNode r2 = g.route(l2, g.matrix);
  const PNode c = g.b.integer("c", 0, 9);
  // The second route is nested one level deeper than the first, so it is reached only by looking
  // through this sum.
  const PNode inner = g.b.op(kind::kSum, kI, {r2, c});
  const PNode s = g.b.op(kind::kSum, kI, {r1, inner});
  const PNode s2 = g.b.op(kind::kScalarSum, kI, {s, c}, 0, {2, 3});
  const PNode perRoute = g.b.op(kind::kSum, kI, {r1, c});  // above one route only
  g.dag.addObjective(s2, 0);
  g.dag.addObjective(perRoute, 0);
  VrpDetector detector(g.dag, nullptr, 100);
  detector.findRouteFamilies();
  ASSERT_EQ(detector.candidates().size(), 1u);
  const VrpCandidate& v = detector.candidates().front();
  EXPECT_EQ(v.disjointMode, 1u);
  ASSERT_EQ(v.distanceTerms.size(), 1u);
  EXPECT_EQ(v.distanceTerms.front().first, s);
  // Flattened: the nested sum is inlined, and stays for nobody else.
  EXPECT_EQ(describe(s, g.b.names), "scalar_sum[0](1*list_adj_sum(range(0, sum[-1](count(L1))), L1, "
                                    "function(fun_arg(), fun_arg(), at(M0, fun_arg(), fun_arg()))), "
                                    "1*list_adj_sum(range(0, sum[-1](count(L2))), L2, "
                                    "function(fun_arg(), fun_arg(), at(M0, fun_arg(), fun_arg()))), 1*c)");
  const auto& routes = v.distanceTerms.front().second.map(DistanceTerms::kRouteDistance);
  // Flattening must leave the route terms themselves in place: each list still maps to the node
  // built for it, with the matrix as its data.
  EXPECT_EQ(routes.find(l1)->term, r1);
  EXPECT_EQ(routes.find(l2)->term, r2);
  EXPECT_EQ(routes.find(l2)->data, g.matrix);
  // Detection rewrote the sum in place, so the graph is checked for consistency afterwards.
  g.dag.checkInvariants();
}

// In each case the two lists form a partition but cannot be priced as one fleet, and the family
// must vanish as a whole instead of surviving with one route.
TEST(VrpRouteListsTest, FamiliesMissingARouteOrAMatrixRowAreDropped) {
  struct Case {
    const char* name;
    std::function<void(Graph&, PNode, PNode)> build;  // objectives over L1, L2
  };
  const Case cases[] = {
      {"one list without route distance",
       [](Graph& g, PNode l1, PNode) { g.dag.addObjective(g.b.op(kind::kSum, kI, {g.route(l1, g.matrix), g.b.integer("c", 0, 3)}), 0); }},
      {"a row one value short",
       [](Graph& g, PNode l1, PNode l2) {
         // Row 2 has values for columns 0 to 2 only, so the distance from customer 2 to customer 3
         // does not exist.
         const PNode m = g.square(4, 2);
         g.dag.addObjective(g.b.op(kind::kSum, kI, {g.route(l1, m), g.route(l2, m)}), 0);
       }},
      {"a row missing",
       [](Graph& g, PNode l1, PNode l2) {
         // Rows 0 to 2 are complete, but leaving customer 3 would need a row 3.
         const PNode m = g.square(3);
         g.dag.addObjective(g.b.op(kind::kSum, kI, {g.route(l1, m), g.route(l2, m)}), 0);
       }},
      {"separate objectives",
       [](Graph& g, PNode l1, PNode l2) {
         // Both routes are priced, yet no sum lies above the two of them, so there is no common
         // total.
         g.dag.addObjective(g.route(l1, g.matrix), 0);
         g.dag.addObjective(g.route(l2, g.matrix), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode l1 = g.list("L1");
    const PNode l2 = g.list("L2");
    g.tie(kind::kPartition, {l1, l2});
    c.build(g, l1, l2);
    VrpDetector detector(g.dag, nullptr, 100);
    detector.findRouteFamilies();
    EXPECT_TRUE(detector.candidates().empty());
  }
}

// The candidate built directly from the family shows how the repeated list is merged: one list
// remains and the status becomes that of a single list, while the family node is kept. The family
// pass then refuses it even though its only list has a route distance.
TEST(VrpRouteListsTest, AFamilyOfOneListTwiceKeepsItOnceAndIsDropped) {
  Graph g;
  const PNode l1 = g.list("L1");
  const PNode family = g.tie(kind::kPartition, {l1, l1});
  const VrpCandidate v(family, 0);
  EXPECT_EQ(v.lists.size(), 1u);
  EXPECT_EQ(v.status, VrpCandidate::kSingleList);
  EXPECT_EQ(v.family, family);
  EXPECT_EQ(v.nbElements, 4u);
  const PNode r = g.route(l1, g.matrix);
  g.dag.addObjective(g.b.op(kind::kSum, kI, {r, g.b.integer("c", 0, 3)}), 0);
  VrpDetector detector(g.dag, nullptr, 100);
  detector.findRouteFamilies();
  EXPECT_TRUE(detector.candidates().empty());
}

// Four customers fail a limit of 4 and pass a limit of 5, so a family must be strictly smaller
// than the limit. The full list T has four elements too and is found under both limits.
TEST(VrpRouteListsTest, TheSizeLimitAppliesToFamiliesOnly) {
  for (const std::uint32_t limit : {4u, 5u}) {
    SCOPED_TRACE(limit);
    Graph g;
    const PNode l1 = g.list("L1");
    const PNode l2 = g.list("L2");
    const PNode tour = g.list("T");
    g.tie(kind::kPartition, {l1, l2});
    g.fixCount(tour, 4);
    g.dag.addObjective(g.b.op(kind::kSum, kI, {g.route(l1, g.matrix), g.route(l2, g.matrix)}), 0);
    g.dag.addObjective(g.b.op(kind::kSum, kI, {g.route(tour, g.matrix, Start::Zero, End::LastIndex, 3)}), 0);
    VrpDetector detector(g.dag, nullptr, limit);
    detector.findRouteFamilies();
    detector.findSingleTours();
    ASSERT_EQ(detector.candidates().size(), limit == 4 ? 1u : 2u);
    // The single-tour pass runs after the family pass, so its candidate is the last one, whether
    // or not the family was kept.
    EXPECT_EQ(detector.candidates().back().lists.front(), tour);
  }
}

}  // namespace vrp_route_lists_test
}  // namespace vorlan
