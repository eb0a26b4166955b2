/*
 * Runs extractUsedCount and splitSum on small hand-built sums and checks both the shape they leave
 * and the value they keep. A test puts a sum in the graph as an objective, notes its text or its
 * values, calls the function, then compares. valuesOf and expectSameValues must draw the same
 * points in the same order, so they share one seed and Graph::point.
 */
#include "routing/detect/UsedCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace used_count_test {

using rewrite_test::Builder;
using rewrite_test::describe;
constexpr SubValueType kI = subvalue::kInt;

// Three routes; used_k is count(L_k) > 0, stood for by a boolean decision
// so that sums over them can be evaluated.
struct Graph {
  // The graph has to stay declared before the builder and the nodes below, because members are
  // initialised in declaration order and those use it.
  PDag dag;
  Builder b{dag};
  std::vector<PNode> lists;
  std::vector<PNode> used;
  std::vector<UsedIndicatorMatch> matches;
  PNode distance = b.integer("dist", 0, 30);
  PNode outside = rewrite_test::namedList(b, "L9", 4);
  PNode outsideUsed = b.boolean("u9");

  Graph() {
    for (int k = 0; k < 3; ++k) {
      lists.push_back(rewrite_test::namedList(b, "L" + std::to_string(k), 4));
      used.push_back(b.boolean("u" + std::to_string(k)));
      matches.push_back({used.back(), lists.back()});
    }
    // A fourth pair whose list routes() never returns, so an extraction has to leave u9 where it
    // stands.
    matches.push_back({outsideUsed, outside});
  }
  NodeOrderedSet routes(std::size_t count) const {
    NodeOrderedSet set;
    for (std::size_t k = 0; k < count; ++k) set.insert(lists[k]);
    return set;
  }
  // With a count of 1 to 4 the list can't be empty, so its indicator is worth a constant 1.
  void alwaysUsed(std::size_t k) {
    static_cast<CollectionDomain*>(lists[k].domain())->restrictCount(lists[k], {1, 4});
  }
  std::vector<double> point(std::mt19937& rng) const {
    // One slot per named decision, addressed by model index. Lists keep 0, as the sums under test
    // read just the booleans and the distance.
    std::vector<double> p(b.names.size(), 0.0);
    for (const PNode u : used) p[u.modelIndex()] = double(rng() % 2);
    p[outsideUsed.modelIndex()] = double(rng() % 2);
    p[distance.modelIndex()] = double(rng() % 31);
    return p;
  }
};

// The objective's value at random points, before and after the extraction.
void expectSameValues(Graph& g, PNode objective, const std::vector<double>& before) {
  std::mt19937 rng(5);
  for (const double v : before) EXPECT_EQ(rewrite_test::evaluate(objective, g.point(rng)), v);
}

std::vector<double> valuesOf(Graph& g, PNode objective) {
  std::mt19937 rng(5);
  std::vector<double> values;
  for (int k = 0; k < 30; ++k) values.push_back(rewrite_test::evaluate(objective, g.point(rng)));
  return values;
}

TEST(UsedCountTest, ASumOfEveryIndicatorIsTheCountItself) {
  Graph g;
  const PNode s = g.b.op(kind::kSum, kI, {g.used[0], g.used[1], g.used[2]});
  g.dag.addObjective(s, 0);
  const std::string before = describe(s, g.b.names);
  const std::optional<PNode> count = extractUsedCount(g.routes(3), g.matches);
  ASSERT_TRUE(count.has_value());
  // Nothing is left to separate, so the sum itself is returned and keeps its text.
  EXPECT_EQ(*count, s);
  EXPECT_EQ(describe(s, g.b.names), before);
}

TEST(UsedCountTest, TheIndicatorsMoveIntoACountNodeOfTheirSum) {
  Graph g;
  const PNode s = g.b.op(kind::kSum, kI, {g.distance, g.used[0], g.outsideUsed, g.used[1]}, 2, {});
  g.dag.addObjective(s, 0);
  const std::vector<double> before = valuesOf(g, s);
  const std::optional<PNode> count = extractUsedCount(g.routes(2), g.matches);
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(describe(*count, g.b.names), "sum[0](u0, u1)");
  // The constant 2 stays outside. With dist 10 and u0 and u9 at 1, both forms give 14.
  EXPECT_EQ(describe(s, g.b.names), "sum[2](dist, u9, sum[0](u0, u1))");
  expectSameValues(g, s, before);
  g.dag.checkInvariants();
}

TEST(UsedCountTest, ARouteWithoutIndicatorMustBeAlwaysUsed) {
  for (const bool third : {true, false}) {
    SCOPED_TRACE(third);
    Graph g;
    // L2 has no term in the sum, so its indicator can be replaced by 1 just when the list is known
    // to be non-empty.
    if (third) g.alwaysUsed(2);
    const PNode s = g.b.op(kind::kSum, kI, {g.used[0], g.distance, g.used[1]}, 4, {});
    g.dag.addObjective(s, 0);
    const std::string text = describe(s, g.b.names);
    const std::vector<double> before = valuesOf(g, s);
    const std::optional<PNode> count = extractUsedCount(g.routes(3), g.matches);
    if (!third) {
      EXPECT_FALSE(count.has_value());
      EXPECT_EQ(describe(s, g.b.names), text);
      continue;
    }
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(describe(*count, g.b.names), "sum[1](u0, u1)");
    // The always used route takes 1 out of the constant: 4 becomes 3 outside and 1 inside.
    EXPECT_EQ(describe(s, g.b.names), "sum[3](dist, sum[1](u0, u1))");
    expectSameValues(g, s, before);
  }
}

TEST(UsedCountTest, SplitSumWithAWeightKeepsTheValue) {
  Graph g;
  const PNode s = g.b.op(kind::kSum, kI, {g.used[0], g.distance, g.used[1]}, 1, {});
  g.dag.addObjective(s, 0);
  const std::vector<double> before = valuesOf(g, s);
  const PNode n = splitSum(s, {g.used[0].index, g.used[1].index}, 3, 2);
  EXPECT_EQ(describe(n, g.b.names), "scalar_sum[3](0.5*u0, 0.5*u1)");
  // The inner constant is cancelled outside: 1 - 2 * 3 = -5, and 2 * 0.5 restores weight 1. With
  // dist 10 and both booleans at 1, the inner sum is 4 and the total -5 + 10 + 8 = 13, as before.
  EXPECT_EQ(describe(s, g.b.names), "scalar_sum[-5](1*dist, 2*scalar_sum[3](0.5*u0, 0.5*u1))");
  expectSameValues(g, s, before);
}

}  // namespace used_count_test
}  // namespace vorlan
