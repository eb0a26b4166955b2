// The route cost passes on hand-built graphs: which shapes each files, in
// which map, and what they leave alone.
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
namespace vrp_cost_terms_test {

using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;

// Two routes, L1 and L2, plus a list L3 that stays outside the family. The integers d1 and d2
// stand in for the route distances, so a test can run one pass without building adjacency sums. As
// the members are initialised in order, the graph and the builder come first.
struct Graph {
  PDag dag;
  Builder b{dag};
  PNode l1 = rewrite_test::namedList(b, "L1", 4);
  PNode l2 = rewrite_test::namedList(b, "L2", 4);
  PNode other = rewrite_test::namedList(b, "L3", 4);
  PNode d1 = b.integer("d1", 0, 10);
  PNode d2 = b.integer("d2", 0, 10);

  PNode array(std::size_t size) {
    std::vector<std::int64_t> values;
    // The values start at 2 and go up by one: a size of 4 gives 2, 3, 4, 5.
    for (std::size_t i = 0; i < size; ++i) values.push_back(static_cast<std::int64_t>(2 + i));
    const PNode a = addConstArray(dag, kI, values);
    Builder::finish(a);
    return a;
  }
  PNode count(PNode l) { return b.op(kind::kCount, kI, {l}); }
  // fun_sum(l, v => a[v]).
  PNode elementSum(PNode l, PNode a) {
    const PNode v = dag.addNode(kind::kFunArg, kI);
    const PNode f = dag.addNode(kind::kFunction, kI);
    f.addOperand(v);
    f.addOperand(b.op(kind::kAt, kI, {a, v}));
    return b.op(kind::kFunSum, kI, {l, f});
  }
  // a[l[0]].
  PNode first(PNode a, PNode l) { return b.op(kind::kAt, kI, {a, b.op(kind::kAt, kI, {l, b.constant(0)})}); }
  // a[l[count(l) - 1]].
  PNode last(PNode a, PNode l) {
    // The -1 is the sum's constant, so the position is written count(l) - 1 with one operand.
    return b.op(kind::kAt, kI, {a, b.op(kind::kAt, kI, {l, b.op(kind::kSum, kI, {count(l)}, -1, {})})});
  }
  // The candidate over L1 and L2, d1 and d2 their route distances in `total`.
  VrpCandidate family(PNode total) {
    const PNode f = dag.addNode(kind::kCollectionFamily, kI);
    f.addOperand(l1);
    f.addOperand(l2);
    VrpCandidate v(f, 0);
    // Indexing by total creates its entry, which makes it a known total before any pass runs. The
    // passes under test then add to that entry or open new ones for other sums.
    auto& routes = v.distanceTerms[total].map(DistanceTerms::kRouteDistance);
    // The entry holds the term, its data, its list and its coefficient. The data is an empty node
    // here because d1 has no matrix behind it.
    routes.set(l1, {d1, PNode{}, l1, 0.0});
    routes.set(l2, {d2, PNode{}, l2, 0.0});
    return v;
  }
};

TEST(VrpCostTermsTest, ElementSumsNeedAnArrayCoveringEveryCustomer) {
  // Customers are 0 to 3, so three values leave customer 3 without a cost and the sums must not be
  // recorded.
  for (const std::size_t size : {4u, 3u}) {
    SCOPED_TRACE(size);
    Graph g;
    const PNode a = g.array(size);
    const PNode e1 = g.elementSum(g.l1, a);
    const PNode e2 = g.elementSum(g.l2, a);
    // This sum is not among the candidate's totals. It has to enter distanceTerms through the pass
    // itself.
    const PNode s = g.b.op(kind::kSum, kI, {e1, g.d1, e2});
    const PNode total = g.b.op(kind::kScalarSum, kI, {g.d1, g.d2}, 0, {1, 1});
    VrpDetector detector(g.dag, nullptr, 100);
    detector.candidates().push_back(g.family(total));
    detector.findElementSumTerms();
    const VrpCandidate& v = detector.candidates().front();
    if (size < 4) {
      EXPECT_FALSE(v.distanceTerms.contains(s));
      continue;
    }
    ASSERT_TRUE(v.distanceTerms.contains(s));
    const auto& sums = v.distanceTerms.find(s)->map(DistanceTerms::kElementSum);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums.find(g.l1)->term, e1);
    EXPECT_EQ(sums.find(g.l2)->term, e2);
    EXPECT_EQ(sums.find(g.l2)->data, a);
    // Terms are filed under the sum that holds them, so the existing total gains nothing from
    // element sums found in another one.
    EXPECT_TRUE(v.distanceTerms.find(total)->map(DistanceTerms::kElementSum).empty());
  }
}

TEST(VrpCostTermsTest, CountTermsOfTheRoutesOnlyWithTheirCoefficients) {
  Graph g;
  const PNode c1 = g.count(g.l1);
  const PNode c3 = g.count(g.other);
  // The count of L3 carries weight 5 and is skipped since L3 is no route of the family. The count
  // of L1 is recorded with its own weight 4.
  const PNode total = g.b.op(kind::kScalarSum, kI, {g.d1, g.d2, c1, c3}, 0, {1, 1, 4, 5});
  // A plain sum has no coefficients, so its count is expected with weight 1.
  const PNode elsewhere = g.b.op(kind::kSum, kI, {g.count(g.l2), g.d1});
  VrpDetector detector(g.dag, nullptr, 100);
  detector.candidates().push_back(g.family(total));
  detector.findCountTerms();
  const VrpCandidate& v = detector.candidates().front();
  const auto& inTotal = v.distanceTerms.find(total)->map(DistanceTerms::kCount);
  ASSERT_EQ(inTotal.size(), 1u);
  EXPECT_EQ(inTotal.find(g.l1)->term, c1);
  EXPECT_EQ(inTotal.find(g.l1)->coef, 4);
  // A sum that was no total becomes one.
  ASSERT_TRUE(v.distanceTerms.contains(elsewhere));
  const DistanceTerms& added = *v.distanceTerms.find(elsewhere);
  EXPECT_EQ(added.map(DistanceTerms::kCount).size(), 1u);
  EXPECT_EQ(added.map(DistanceTerms::kCount).find(g.l2)->coef, 1);
  // The new entry holds the count alone. The pass does not file d1 as a route distance although
  // the sum contains it.
  EXPECT_TRUE(added.map(DistanceTerms::kRouteDistance).empty());
}

TEST(VrpCostTermsTest, EndElementsAndUsedIndicatorsInTheirForms) {
  struct Case {
    const char* name;
    // Built by a function because each case has its own graph, and nodes of one graph can't be
    // used in another.
    std::function<PNode(Graph&)> term;  // a term of L1
    DistanceTerms::Map map;
    bool recorded;
  };
  using namespace kind;
  // Returns a builder for a comparison of count(L1) with v, in either operand order. The inner
  // lambda copies its captures, since the parameters are gone by the time a case calls it.
  const auto used = [](NodeKind k, bool countFirst, std::int64_t v) {
    return [k, countFirst, v](Graph& g) {
      const PNode c = g.count(g.l1);
      const PNode x = g.b.constant(static_cast<double>(v));
      return g.b.op(k, kB, countFirst ? std::vector<PNode>{c, x} : std::vector<PNode>{x, c});
    };
  };
  // The fixed position 3 passes for the last element because it is 4 - 1 for a list over 4 values.
  // The indicator forms all say that the count is at least 1, whereas count(L) > 1 is false for a
  // route with one customer and must be left out.
  const Case cases[] = {
      {"Y[L[0]], 4 values", [](Graph& g) { return g.first(g.array(4), g.l1); }, DistanceTerms::kFirstElement, true},
      {"Y[L[0]], 3 values", [](Graph& g) { return g.first(g.array(3), g.l1); }, DistanceTerms::kFirstElement, false},
      {"Y[L[count(L) - 1]]", [](Graph& g) { return g.last(g.array(4), g.l1); }, DistanceTerms::kLastElement, true},
      {"Y[L[3]], L of 4 values",
       [](Graph& g) { return g.b.op(kAt, kI, {g.array(4), g.b.op(kAt, kI, {g.l1, g.b.constant(3)})}); },
       DistanceTerms::kLastElement, true},
      {"if(count(L) > 0, Y[L[0]], 0)",
       [](Graph& g) {
         // The guard keeps the read of L[0] from being made on an empty list. The whole
         // conditional is the recorded term, not the read inside it.
         const PNode guard = g.b.op(kGt, kB, {g.count(g.l1), g.b.constant(0)});
         return g.b.op(kIf, kI, {guard, g.first(g.array(4), g.l1), g.b.constant(0)});
       },
       DistanceTerms::kFirstElement, true},
      {"if(count(L) > 0, Y[L[count(L) - 1]], 0)",
       [](Graph& g) {
         const PNode guard = g.b.op(kGt, kB, {g.count(g.l1), g.b.constant(0)});
         return g.b.op(kIf, kI, {guard, g.last(g.array(4), g.l1), g.b.constant(0)});
       },
       DistanceTerms::kLastElement, true},
      {"count(L) > 0", used(kGt, true, 0), DistanceTerms::kUsedIndicator, true},
      {"0 < count(L)", used(kLt, false, 0), DistanceTerms::kUsedIndicator, true},
      {"count(L) >= 1", used(kGeq, true, 1), DistanceTerms::kUsedIndicator, true},
      {"1 <= count(L)", used(kLeq, false, 1), DistanceTerms::kUsedIndicator, true},
      {"count(L) != 0", used(kNeq, true, 0), DistanceTerms::kUsedIndicator, true},
      {"0 != count(L)", used(kNeq, false, 0), DistanceTerms::kUsedIndicator, true},
      {"count(L) > 1 is no indicator", used(kGt, true, 1), DistanceTerms::kUsedIndicator, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode term = c.term(g);
    // The term sits between the two distances, so it must be found by what it is and not by its
    // place in the sum.
    const PNode total = g.b.op(kind::kScalarSum, kI, {g.d1, term, g.d2}, 0, {1, 7, 1});
    VrpDetector detector(g.dag, nullptr, 100);
    detector.candidates().push_back(g.family(total));
    detector.findEndElementTerms();
    const DistanceTerms& terms = detector.candidates().front().distanceTerms.front().second;
    // Starts at 1 because map 0 holds the route distances that family() filed. A recorded term
    // must be in the expected map and in no other, so the rest are checked to be empty.
    for (std::size_t m = 1; m < DistanceTerms::kMapCount; ++m) {
      const bool expected = c.recorded && m == c.map;
      ASSERT_EQ(terms.maps[m].size(), expected ? 1u : 0u) << "map " << m;
      if (expected) {
        EXPECT_EQ(terms.maps[m].find(g.l1)->term, term);
      }
    }
  }
}

TEST(VrpCostTermsTest, AClosedTourKeepsOnlyTheTotalsWithTheClosingArc) {
  Graph g;
  const PNode m = rewrite_test::namedMatrix(g.b, "M", {{0, 1, 2, 3}, {1, 0, 4, 5}, {2, 4, 0, 6}, {3, 5, 6, 0}}, kI);
  // The arc leads from the last position, 3, back to position 0, over the matrix that the route
  // entry names as its data.
  const PNode arc = g.b.op(kind::kAt, kI,
                           {m, g.b.op(kind::kAt, kI, {g.l1, g.b.constant(3)}), g.b.op(kind::kAt, kI, {g.l1, g.b.constant(0)})});
  const PNode withArc = g.b.op(kind::kSum, kI, {g.d1, arc});
  const PNode without = g.b.op(kind::kSum, kI, {g.d1, g.d2});
  // Both rounds share one graph with both sums in it. What differs is whether the candidate lists
  // the sum with the arc as a total.
  for (const bool closing : {true, false}) {
    SCOPED_TRACE(closing);
    VrpDetector detector(g.dag, nullptr, 100);
    VrpCandidate v(g.l1, 0);
    const TermEntry route{g.d1, m, g.l1, 0.0};
    if (closing) v.distanceTerms[withArc].map(DistanceTerms::kRouteDistance).set(g.l1, route);
    // In the first round this total competes with the one holding the arc and has to be dropped.
    // In the second it is the sole total and has to survive.
    v.distanceTerms[without].map(DistanceTerms::kRouteDistance).set(g.l1, route);
    detector.candidates().push_back(v);
    detector.findClosedTours();
    const VrpCandidate& after = detector.candidates().front();
    EXPECT_EQ(after.status, closing ? VrpCandidate::kClosedTour : VrpCandidate::kSingleList);
    // A closed tour counts one element less than its list: 4 values give 3.
    EXPECT_EQ(after.nbElements, closing ? 3u : 4u);
    ASSERT_EQ(after.distanceTerms.size(), 1u);
    EXPECT_EQ(after.distanceTerms.front().first, closing ? withArc : without);
    if (closing) {
      EXPECT_EQ(after.distanceTerms.front().second.map(DistanceTerms::kClosingArc).find(g.l1)->term, arc);
    }
  }
}

}  // namespace vrp_cost_terms_test
}  // namespace vorlan
