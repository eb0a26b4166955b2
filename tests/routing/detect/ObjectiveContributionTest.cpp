/*
 * Builds small graphs over three bounded integer variables and checks two operations on them. The
 * search from a node up to an objective is driven by a table: each row fills a fresh graph,
 * returns the start node and states the outcome to be found. The change of a sum into a scalar_sum
 * is checked by evaluating its parent objective at random points before and after, and then by the
 * trace lines it writes at two verbosities.
 */
#include "routing/detect/ObjectiveContribution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace objective_contribution_test {

using rewrite_test::Builder;
constexpr SubValueType kI = subvalue::kInt;

// Declaration order matters: the builder refers to dag, and the variables are created through the
// builder, so dag has to come first and b before x, y and z.
struct Graph {
  PDag dag;
  Builder b{dag};
  PNode x = b.integer("x", 0, 5);
  PNode y = b.integer("y", -3, 3);
  PNode z = b.integer("z", 1, 4);
};

struct Case {
  const char* name;
  // Builds the objectives and returns the start node.
  std::function<PNode(Graph&)> build;
  bool found;
  std::uint32_t index;
  // Edges climbed from the start node to the objective, 0 when the start node is itself the
  // objective.
  std::uint32_t depth;
  // Product of the coefficients met on the way up; 0 when no objective is found.
  double multiplier;
};

TEST(ObjectiveContributionTest, NearestObjectiveThenLowestIndexWithTheFactorOnTheWay) {
  using namespace kind;
  const Case cases[] = {
      {"the start node is an objective",
       [](Graph& g) {
         const PNode s = g.b.op(kSum, kI, {g.x, g.y});
         // Objective 0 holds only z and cannot be reached from s, so the answer is index 1 with
         // nothing climbed.
         g.dag.addObjective(g.b.op(kSum, kI, {g.z}), 0);
         g.dag.addObjective(s, 1);
         return s;
       },
       true, 1, 0, 1.0},
      {"3a + 2b with b = x + y, from x",
       [](Graph& g) {
         const PNode bSum = g.b.op(kSum, kI, {g.x, g.y});
         // The objective is 3z + 2(x + y): x enters the inner sum with factor 1 and that sum
         // enters here with 2, hence depth 2 and multiplier 2.
         g.dag.addObjective(g.b.op(kScalarSum, kI, {g.z, bSum}, 0, {3, 2}), 0);
         return g.x;
       },
       true, 0, 2, 2.0},
      {"a product with factor -1",
       [](Graph& g) {
         g.dag.addObjective(g.b.op(kSum, kI, {g.b.op(kProduct, kI, {g.x}, -1, {}), g.z}), 0);
         return g.x;
       },
       true, 0, 2, -1.0},
      {"two objectives at the same depth: the lower index",
       [](Graph& g) {
         const PNode a = g.b.op(kSum, kI, {g.x, g.y});
         const PNode c = g.b.op(kSum, kI, {g.x, g.z});
         // The sum created second becomes objective 0, so an answer that followed creation order
         // would give index 1 and fail.
         g.dag.addObjective(c, 0);
         g.dag.addObjective(a, 1);
         return g.x;
       },
       true, 0, 1, 1.0},
      {"the nearest objective before the lower index",
       [](Graph& g) {
         const PNode near = g.b.op(kSum, kI, {g.x, g.y});
         const PNode far = g.b.op(kSum, kI, {g.b.op(kSum, kI, {g.x, g.z}), g.y});
         // Objective 0 also contains x, but two edges up through the inner sum; depth is compared
         // before index, so objective 1 at depth 1 is expected.
         g.dag.addObjective(far, 0);
         g.dag.addObjective(near, 1);
         return g.x;
       },
       true, 1, 1, 1.0},
      {"max and if pass the factor through",
       [](Graph& g) {
         const PNode m = g.b.op(kMax, kI, {g.x, g.y});
         // x lies in a branch and not in the condition, so the path is max, if, scalar_sum: three
         // edges, with only the last one contributing a factor, -4.
         const PNode i = g.b.op(kIf, kI, {g.b.op(kGeq, subvalue::kBool, {g.z, g.b.constant(2)}), m, g.y});
         g.dag.addObjective(g.b.op(kScalarSum, kI, {i, g.z}, 0, {-4, 1}), 0);
         return g.x;
       },
       true, 0, 3, -4.0},
      {"no objective above",
       [](Graph& g) {
         // The only way up from x ends in a constraint, which does not count as an objective.
         g.dag.addConstraint(g.b.op(kLeq, subvalue::kBool, {g.b.op(kSum, kI, {g.x, g.y}), g.b.constant(4)}));
         g.dag.addObjective(g.b.op(kSum, kI, {g.z}), 0);
         return g.x;
       },
       false, 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode start = c.build(g);
    ObjectiveContribution r;
    findObjectiveContribution(r, g.dag, start);
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(r.objectiveIndex, c.index);
    EXPECT_EQ(r.depth, c.depth);
    EXPECT_EQ(r.multiplier, c.multiplier);
  }
}

// sum[3](x, y, z) under an objective, reset to a scalar_sum and given unit
// coefficients: the same value at every point, the same parents.
TEST(ObjectiveContributionTest, ResetAsScalarSumKeepsOperandsConstantAndValue) {
  Graph g;
  const PNode s = g.b.op(kind::kSum, kI, {g.x, g.y, g.z}, 3, {});
  const PNode objective = g.b.op(kind::kScalarSum, kI, {s, g.x}, 0, {2, -1});
  g.dag.addObjective(objective, 0);
  std::mt19937 rng(7);
  std::vector<std::vector<double>> points;
  std::vector<double> before;
  for (int k = 0; k < 50; ++k) {
    // Coordinates follow the creation order x, y, z and stay within their bounds. The cast to int
    // comes before the subtraction because the generator's values are unsigned and 0 - 3 would
    // wrap.
    points.push_back({double(rng() % 6), double(int(rng() % 7) - 3), double(1 + rng() % 4)});
    // Must be recorded before the reset, which changes s in place. At (1, 2, 3), s is 3 + 6 = 9
    // and the objective 2 * 9 - 1 = 17.
    before.push_back(rewrite_test::evaluate(objective, points.back()));
  }
  const double lo = s.lower(), hi = s.upper();
  resetAsScalarSum(s, kI);
  EXPECT_EQ(s.type(), kind::kScalarSum);
  EXPECT_EQ(s.subValueType(), kI);
  ASSERT_EQ(s.operandCount(), 3u);
  EXPECT_EQ(s.operand(0), g.x);
  EXPECT_EQ(s.operand(2), g.z);
  // The reset leaves no coefficients, so one per operand has to be appended before the node is
  // evaluated again.
  EXPECT_EQ(s.coefficientCount(), 0u);
  EXPECT_EQ(s.value(), 3.0);
  EXPECT_EQ(s.lower(), lo);
  EXPECT_EQ(s.upper(), hi);
  s.appendCoefficients(std::vector<double>{1, 1, 1});
  EXPECT_EQ(objective.operand(0), s);
  // Exact equality is fair here: every value is a small integer, which a double holds without
  // rounding.
  for (std::size_t k = 0; k < points.size(); ++k) EXPECT_EQ(rewrite_test::evaluate(objective, points[k]), before[k]);
  g.dag.checkInvariants();
}

class ResetTraceSink final : public TraceHandler {
 public:
  // Appends by the given length, so the text need not end in a null character.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

TEST(ObjectiveContributionTest, ResetIsTracedAboveVerbositySix) {
  for (const std::int32_t verbosity : {6, 7}) {
    Graph g;
    const PNode s = g.b.op(kind::kSum, kI, {g.x, g.y});
    ResetTraceSink sink;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing).verbosity = verbosity;
    context.channel(TraceChannel::Preprocessing).handler = &sink;
    std::string expectedBefore, expectedAfter;
    {
      ScopedTraceContext scope(&context);
      // The text is taken on either side of the reset, since toString describes the node as it
      // stands at the call.
      expectedBefore = "Resetting " + s.toString() + "\n";
      resetAsScalarSum(s, kI);
      expectedAfter = "       to " + s.toString() + "\n";
    }
    if (verbosity == 6) {
      EXPECT_TRUE(sink.received.empty()) << sink.received;
      continue;
    }
    // Searched for rather than compared whole, so other trace text may surround the two lines;
    // only their order is fixed.
    const std::size_t first = sink.received.find(expectedBefore);
    const std::size_t second = sink.received.find(expectedAfter);
    ASSERT_NE(first, std::string::npos) << sink.received;
    ASSERT_NE(second, std::string::npos) << sink.received;
    EXPECT_LT(first, second);
  }
}

}  // namespace objective_contribution_test
}  // namespace vorlan
