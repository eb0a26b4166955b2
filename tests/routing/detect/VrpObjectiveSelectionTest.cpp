// The routing detector's graph rewrites on small hand-built graphs: the
// flattening of totals, the objective selection with the weights it
// records, and the final order of the candidates. Route distance terms are
// stood for by integer decisions, so that every rewritten objective can be
// evaluated at random points against its value before the rewrite.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "routing/detect/ObjectiveContribution.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {
namespace vrp_objective_selection_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::evaluate;
// Each test builds a small graph, records the objective values at fixed pseudo-random points, runs
// flattenSum or the detector's selectObjectiveTotals, and demands the same values at the same
// points. The hand-written tables also pin the exact shape and weights of the result, while the
// randomized test checks the properties that must hold for any shape. Graph supplies the decisions
// and the sampling, and familyCandidate registers d1 and d2 as the route terms of a given total.
// The values must be recorded after the objectives are added and before the rewrite, because the
// rewrites change nodes in place. The last test covers sortCandidates alone, without objectives.
constexpr SubValueType kI = subvalue::kInt;

struct Graph {
  PDag dag;
  // The builder is made from dag and the nodes below are made through the builder, so these
  // members must stay declared in this order: initializers run in declaration order.
  Builder b{dag};
  PNode l1 = rewrite_test::namedList(b, "L1", 4);
  PNode l2 = rewrite_test::namedList(b, "L2", 4);
  PNode d1 = b.integer("d1", 0, 10);
  PNode d2 = b.integer("d2", 0, 20);
  PNode c = b.integer("c", -5, 5);
  PNode e = b.integer("e", 0, 3);

  PNode sum(const std::vector<PNode>& xs, double constant = 0) { return b.op(kind::kSum, kI, xs, constant, {}); }
  PNode scalarSum(const std::vector<PNode>& xs, const std::vector<double>& ws, double constant = 0) {
    return b.op(kind::kScalarSum, kI, xs, constant, ws);
  }
  // Random values for the scalar decisions (the lists are never read).
  std::vector<std::vector<double>> points(int count) {
    // The seed is fixed and the generator is local, so every call with the same count yields the
    // same points.
    std::mt19937 rng(12345);
    std::vector<std::vector<double>> out;
    for (int k = 0; k < count; ++k) {
      // One slot per named decision, addressed by model index. Slots not set below, such as those
      // of the lists, stay 0.
      std::vector<double> p(b.names.size(), 0.0);
      p[d1.modelIndex()] = double(rng() % 11);
      p[d2.modelIndex()] = double(rng() % 21);
      // The remainder 0..10 becomes an int before 5 is subtracted, otherwise the unsigned result
      // would wrap below zero. The moduli here match the declared bounds, so every point lies in
      // the domains.
      p[c.modelIndex()] = double(int(rng() % 11) - 5);
      p[e.modelIndex()] = double(rng() % 4);
      out.push_back(p);
    }
    return out;
  }
  // Values come point by point, with the objectives in index order inside each point. The
  // objective nodes are read from the graph on each call, so an objective whose node was replaced
  // is evaluated through its new node, and a lost objective shows as a shorter vector.
  std::vector<double> objectiveValues(const std::vector<std::vector<double>>& pts) {
    std::vector<double> values;
    for (const auto& p : pts) {
      for (const std::uint32_t o : dag.objectives()) values.push_back(evaluate(dag.node(o), p));
    }
    return values;
  }
};

// A candidate over the two lists whose route distances d1 and d2 add up in
// `total`.
VrpCandidate familyCandidate(Graph& g, PNode total) {
  const PNode family = g.dag.addNode(kind::kCollectionFamily, kI);
  family.addOperand(g.l1);
  family.addOperand(g.l2);
  VrpCandidate candidate(family, 0);
  // Both terms are registered whatever `total` contains, so the caller must pass a total in which
  // d1 and d2 appear, or replace the entry as the self-term case does.
  auto& routes = candidate.distanceTerms[total].map(DistanceTerms::kRouteDistance);
  routes.set(g.l1, {g.d1, PNode{}, g.l1, 0.0});
  routes.set(g.l2, {g.d2, PNode{}, g.l2, 0.0});
  return candidate;
}

TEST(VrpObjectiveSelectionTest, FlatteningInlinesNestedSumsAndKeepsTheValue) {
  struct Case {
    const char* name;
    std::function<PNode(Graph&)> build;  // the total, under an objective
    const char* expected;
  };
  // Third case traced: the outer weight -1 multiplies the inner 2 and -3, giving -2 for d1 and 3
  // for both c and e. The inner constant -1 contributes -1 * -3 * -1 = -3, so the constant is 7 -
  // 3 = 4.
  const Case cases[] = {
      {"d1 + (d2 + c)", [](Graph& g) { return g.sum({g.d1, g.sum({g.d2, g.c})}); },
       "scalar_sum[0](1*d1, 1*d2, 1*c)"},
      {"2 d1 + 3 (d2 + 5)", [](Graph& g) { return g.scalarSum({g.d1, g.sum({g.d2}, 5)}, {2, 3}); },
       "scalar_sum[15](2*d1, 3*d2)"},
      {"nested weights multiply", [](Graph& g) {
         return g.scalarSum({g.scalarSum({g.d1, g.sum({g.c, g.e}, -1)}, {2, -3}), g.d2}, {-1, 4}, 7);
       },
       "scalar_sum[4](-2*d1, 3*c, 3*e, 4*d2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode total = c.build(g);
    // Another parent keeps the nested sums alive.
    const PNode other = g.sum({total.operand(total.operandCount() - 1 == 0 ? 0 : 1), g.e});
    g.dag.addObjective(total, 0);
    g.dag.addObjective(other, 0);
    const auto points = g.points(40);
    const std::vector<double> before = g.objectiveValues(points);
    flattenSum(total);
    EXPECT_EQ(describe(total, g.b.names), c.expected);
    // Exact comparison of doubles is sound here, because small integer weights and values are
    // computed without rounding.
    EXPECT_EQ(g.objectiveValues(points), before);
    g.dag.checkInvariants();
  }
}

struct SelectionCase {
  const char* name;
  // Builds the graph with its objectives and returns the candidate.
  std::function<VrpCandidate(Graph&)> build;
  // When false, the expectations below are not read, since there is no candidate left to compare.
  bool kept;
  // The kept total, described, and the weights of d1 and d2.
  const char* keptTotal;
  // w2 is compared only if the kept terms still have an entry for the second list.
  double w1, w2;
  std::uint32_t objectiveIndex = 0;
};

TEST(VrpObjectiveSelectionTest, TheKeptTotalIsMinimizedAndCarriesTheSignedWeights) {
  const SelectionCase cases[] = {
      {"minimized scalar sum of the terms only: kept as it is",
       [](Graph& g) {
         const PNode t = g.scalarSum({g.d1, g.d2}, {1, 1});
         g.dag.addObjective(t, 0);
         return familyCandidate(g, t);
       },
       true, "scalar_sum[0](1*d1, 1*d2)", 1, 1},
      {"a sum mixing terms and others, minimized: the terms split out",
       [](Graph& g) {
         const PNode t = g.sum({g.c, g.d1, g.e, g.d2});
         g.dag.addObjective(t, 0);
         return familyCandidate(g, t);
       },
       true, "sum[0](d1, d2)", 1, 1},
      {"2 d1 + 3 d2 + 5 c, maximized: the negated terms split out",
       [](Graph& g) {
         // Maximizing 2 d1 + 3 d2 is minimizing -2 d1 - 3 d2, so the weights are recorded with
         // their signs flipped, and c stays outside the kept total.
         const PNode t = g.scalarSum({g.d1, g.d2, g.c}, {2, 3, 5});
         g.dag.addObjective(t, 1);
         return familyCandidate(g, t);
       },
       true, "scalar_sum[0](-2*d1, -3*d2)", -2, -3},
      {"minimized through a factor -1: read as maximized",
       [](Graph& g) {
         const PNode t = g.sum({g.d1, g.d2});
         // Minimizing -(d1 + d2) pushes d1 + d2 up, so the sign comes from the path and the
         // direction together, not from the direction alone.
         g.dag.addObjective(g.b.op(kind::kProduct, kI, {t}, -1, {}), 0);
         return familyCandidate(g, t);
       },
       true, "scalar_sum[0](-1*d1, -1*d2)", -1, -1},
      {"a total that is itself a term, maximized: its negation",
       [](Graph& g) {
         const PNode t = g.sum({g.c, g.e});
         g.dag.addObjective(g.scalarSum({t, g.d2}, {1, 1}), 1);
         VrpCandidate v = familyCandidate(g, t);
         // The entry made by the helper is replaced: t is now the route term of the first list and
         // the second list has none. The kept total must refer to t as a whole and not open it
         // into c and e.
         v.distanceTerms.clear();
         v.distanceTerms[t].map(DistanceTerms::kRouteDistance).set(g.l1, {t, PNode{}, g.l1, 0.0});
         return v;
       },
       true, "scalar_sum[0](-1*sum[0](c, e))", -1, 0},
      {"two totals feeding objectives 1 and 0: objective 0, however deep",
       [](Graph& g) {
         const PNode shallow = g.sum({g.d1, g.d2});
         const PNode deep = g.scalarSum({g.d1, g.d2}, {1, 1});
         // deep lies two sums below objective 0, while shallow is objective 1 itself. The
         // objective index is therefore compared before the depth.
         g.dag.addObjective(g.sum({g.sum({deep, g.c}), g.e}), 0);
         g.dag.addObjective(shallow, 0);
         VrpCandidate v = familyCandidate(g, shallow);
         // Copied by value, so that the call below does not read from the container it is
         // changing.
         const DistanceTerms same = v.distanceTerms.front().second;
         v.distanceTerms.set(deep, same);
         return v;
       },
       true, "scalar_sum[0](1*d1, 1*d2)", 1, 1, 0},
      {"same objective, same depth: the larger upper bound",
       [](Graph& g) {
         const PNode narrow = g.sum({g.d1, g.d2});
         // With d1 at most 10 and d2 at most 20, narrow reaches 30 and wide reaches 10 + 2 * 20 =
         // 50. Wide wins although it is registered second.
         const PNode wide = g.scalarSum({g.d1, g.d2}, {1, 2});
         g.dag.addObjective(g.sum({narrow, wide}), 0);
         VrpCandidate v = familyCandidate(g, narrow);
         const DistanceTerms same = v.distanceTerms.front().second;
         v.distanceTerms.set(wide, same);
         return v;
       },
       true, "scalar_sum[0](1*d1, 2*d2)", 1, 2},
      {"same objective, depth and bounds: the first",
       [](Graph& g) {
         const PNode first = g.sum({g.d1, g.d2});
         const PNode second = g.scalarSum({g.d1, g.d2}, {1, 1});
         // Both totals range over 0..30. The operands are listed in reverse to show that "first"
         // means the order of registration in the candidate, not the order in the objective.
         g.dag.addObjective(g.sum({second, first}), 0);
         VrpCandidate v = familyCandidate(g, first);
         const DistanceTerms same = v.distanceTerms.front().second;
         v.distanceTerms.set(second, same);
         return v;
       },
       true, "sum[0](d1, d2)", 1, 1},
      {"totals feeding no objective: the candidate goes",
       [](Graph& g) {
         const PNode t = g.sum({g.d1, g.d2});
         // The total has a parent here, but only a constraint, which must not count as feeding an
         // objective.
         g.dag.addConstraint(g.b.op(kind::kLeq, subvalue::kBool, {t, g.b.constant(12)}));
         g.dag.addObjective(g.sum({g.c, g.e}), 0);
         return familyCandidate(g, t);
       },
       false, "", 0, 0},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    VrpDetector detector(g.dag, nullptr, 100);
    // The build adds the objectives, so it has to run before the values are recorded.
    detector.candidates().push_back(c.build(g));
    const auto points = g.points(40);
    const std::vector<double> before = g.objectiveValues(points);
    detector.selectObjectiveTotals();
    EXPECT_EQ(g.objectiveValues(points), before) << toString(g.dag);
    g.dag.checkInvariants();
    ASSERT_EQ(detector.candidates().size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    const VrpCandidate& v = detector.candidates().front();
    EXPECT_EQ(v.objectiveIndex, c.objectiveIndex);
    ASSERT_EQ(v.distanceTerms.size(), 1u);
    const auto& [kept, terms] = v.distanceTerms.front();
    EXPECT_EQ(describe(kept, g.b.names), c.keptTotal) << toString(g.dag);
    const auto& routes = terms.map(DistanceTerms::kRouteDistance);
    ASSERT_TRUE(routes.contains(g.l1));
    EXPECT_EQ(routes.find(g.l1)->coef, c.w1);
    if (routes.contains(g.l2)) {
      EXPECT_EQ(routes.find(g.l2)->coef, c.w2);
    }
    // The kept total, with the signs recorded, is what the objective minimizes.
    ObjectiveContribution r;
    findObjectiveContribution(r, g.dag, kept);
    ASSERT_TRUE(r.found);
    // Direction 1 means maximize and flips the sign. For 2 d1 + 3 d2 + 5 c maximized, the kept
    // total enters with multiplier -1, and -1 * -1 is positive, so it is indeed minimized.
    const double direction = g.dag.objectiveDirections()[r.objectiveIndex] == 1 ? -1.0 : 1.0;
    EXPECT_GT(direction * r.multiplier, 0.0);
  }
}

// The split of 2 d1 + 3 d2 + 5 c in a maximized objective leaves
// 5 c - 1 (kept total) in place.
TEST(VrpObjectiveSelectionTest, TheRestStaysInTheOriginalTotal) {
  Graph g;
  const PNode t = g.scalarSum({g.d1, g.d2, g.c}, {2, 3, 5}, 4);
  g.dag.addObjective(t, 1);
  VrpDetector detector(g.dag, nullptr, 100);
  detector.candidates().push_back(familyCandidate(g, t));
  detector.selectObjectiveTotals();
  ASSERT_EQ(detector.candidates().size(), 1u);
  // The constant 4 also stays behind; the kept total starts from 0.
  EXPECT_EQ(describe(t, g.b.names), "scalar_sum[4](5*c, -1*scalar_sum[0](-2*d1, -3*d2))");
  // The candidate must be keyed by the very node that the rewritten total uses, not by an equal
  // copy.
  EXPECT_EQ(detector.candidates().front().distanceTerms.front().first, t.operand(1));
}

// Random totals over two route terms and other terms, nested sums, under a
// random chain of parents and a random direction: flattening and the
// selection keep every objective's value, and the kept total is the sum of
// the recorded terms with their recorded weights, to be minimized.
TEST(VrpObjectiveSelectionTest, RandomTotalsKeepTheirValueAndSplitIntoTheWeightedTerms) {
  std::mt19937 rng(2024);
  // Both ends are included: pick(-2, 2) takes a remainder of 5, thus 0..4. The cast back to int
  // keeps a negative lo from turning into a huge unsigned number.
  const auto pick = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  for (int instance = 0; instance < 200; ++instance) {
    Graph g;
    // Operands: the two terms and the others, some inside a nested sum.
    std::vector<PNode> pool = {g.d1, g.d2, g.c, g.e};
    std::vector<PNode> operands;
    std::vector<double> weights;
    const bool nested = pick(0, 1) == 1;
    for (const PNode x : pool) {
      // c and e are each left out one time in four; d1 and d2 always stay, as the candidate
      // registers both.
      if (pick(0, 3) == 0 && x != g.d1 && x != g.d2) continue;
      // In the nested form d2 gets a product of two weights once flattened, and e may occur twice
      // in the total.
      operands.push_back(nested && x == g.d2 ? g.scalarSum({g.d2, g.e}, {double(pick(1, 3)), 1}, pick(-2, 2)) : x);
      // No branch yields 0, so a route term cannot vanish from a weighted total. A weight is
      // pushed for each operand to keep the two vectors parallel.
      weights.push_back(pick(-3, 3) == 0 ? 1 : pick(-3, 3) == 0 ? -2 : double(pick(1, 4)));
    }
    const bool weighted = pick(0, 1) == 1;
    PNode total = weighted ? g.scalarSum(operands, weights, pick(-5, 5)) : g.sum(operands, pick(-5, 5));
    // The chain above the total.
    PNode top = total;
    // The negative factors reverse the sense in which the total is optimized, and max puts a
    // nonlinear parent above it.
    switch (pick(0, 3)) {
      case 0: break;
      case 1: top = g.b.op(kind::kProduct, kI, {top}, pick(0, 1) == 1 ? -2 : 3, {}); break;
      case 2: top = g.scalarSum({top, g.c}, {pick(0, 1) == 1 ? -1.0 : 2.0, 1}); break;
      case 3: top = g.b.op(kind::kMax, kI, {top, g.e}); break;
    }
    const std::int32_t direction = pick(0, 1);
    g.dag.addObjective(top, direction);
    const std::string before = describe(top, g.b.names);
    const auto points = g.points(20);
    const std::vector<double> values = g.objectiveValues(points);

    // Flattening comes first, so that d2 is a direct operand of the total when the selection looks
    // for the registered terms.
    flattenSum(total);
    ASSERT_EQ(g.objectiveValues(points), values) << before;
    VrpDetector detector(g.dag, nullptr, 100);
    detector.candidates().push_back(familyCandidate(g, total));
    detector.selectObjectiveTotals();
    ASSERT_EQ(g.objectiveValues(points), values) << before << "\n" << toString(g.dag);
    g.dag.checkInvariants();
    ASSERT_EQ(detector.candidates().size(), 1u) << before;
    const auto& [kept, terms] = detector.candidates().front().distanceTerms.front();
    const auto& routes = terms.map(DistanceTerms::kRouteDistance);
    for (const auto& p : points) {
      double sum = 0;
      for (const auto& [list, entry] : routes) sum += entry.coef * evaluate(entry.term, p);
      // Equality at every point shows that no constant and no share of c or e slipped into the
      // kept total.
      ASSERT_EQ(evaluate(kept, p), sum) << before << "\n" << describe(kept, g.b.names);
    }
    ObjectiveContribution r;
    findObjectiveContribution(r, g.dag, kept);
    ASSERT_TRUE(r.found) << before;
    const double sense = g.dag.objectiveDirections()[r.objectiveIndex] == 1 ? -1.0 : 1.0;
    EXPECT_GT(sense * r.multiplier, 0.0) << before << "\n" << describe(kept, g.b.names);
  }
}

TEST(VrpObjectiveSelectionTest, FinalOrderIsStableByObjectiveIndex) {
  Graph g;
  VrpDetector detector(g.dag, nullptr, 100);
  // The marker for a candidate without an objective is expected to sort after every real index.
  const std::uint32_t none = VrpCandidate::kNoObjective;
  const std::vector<std::uint32_t> indices = {1, 0, 1, none};
  for (std::uint32_t k = 0; k < indices.size(); ++k) {
    VrpCandidate v(g.l1, 0);
    v.objectiveIndex = indices[k];
    v.nbElements = 100 + k;  // identifies the candidate
    detector.candidates().push_back(v);
  }
  detector.sortCandidates();
  std::vector<std::uint32_t> order, sortedIndices;
  for (const VrpCandidate& v : detector.candidates()) {
    order.push_back(v.nbElements);
    sortedIndices.push_back(v.objectiveIndex);
  }
  // Index 0 belongs to 101; 100 and 102 share index 1 and keep their insertion order, which an
  // unstable sort could swap.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{101, 100, 102, 103}));
  EXPECT_EQ(sortedIndices, (std::vector<std::uint32_t>{0, 1, 1, none}));

  // One candidate and none at all are the boundary sizes; sorting must leave both as they are.
  VrpDetector single(g.dag, nullptr, 100);
  single.candidates().emplace_back(g.l2, 0);
  single.sortCandidates();
  ASSERT_EQ(single.candidates().size(), 1u);
  EXPECT_EQ(single.candidates().front().lists.front(), g.l2);
  VrpDetector empty(g.dag, nullptr, 100);
  empty.sortCandidates();
  EXPECT_TRUE(empty.candidates().empty());
}

}  // namespace vrp_objective_selection_test
}  // namespace vorlan
