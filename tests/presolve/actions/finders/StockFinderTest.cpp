/*
 * Checks the rewrite that folds a chain of nested sums, each adding an increment to the one below,
 * into one stock node with those increments as operands. Small hand-built graphs are compared by
 * their printed form, a further test covers what the stock inherits from the top sum, and random
 * graphs are evaluated before and after the run by a small interpreter. Each test builds the
 * graph, runs the finder and checks the graph's invariants before looking at results. Nodes are
 * then reached through the objectives or a surviving parent, because a handle to the old top does
 * not follow the replacement.
 */
#include "presolve/actions/finders/StockFinder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/datasets/StructureDataSets.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace stock_finder_test {

using rewrite_test::Builder;
using rewrite_test::describe;
using rewrite_test::kInf;
using namespace kind;
constexpr SubValueType kI = subvalue::kInt;

// The data set of a stock node as "[lo, hi] [lo, hi] ...".
std::string levelBoundsText(PNode stock) {
  // The cast gives null both for a missing data set and for one of another type, so either shows
  // up as a text mismatch.
  const auto* data = dynamic_cast<const StockDataSet*>(stock.dataSet());
  if (data == nullptr) return "no stock data set";
  std::string text;
  for (std::size_t j = 0; j < data->lowerBounds.size(); ++j) {
    text += (j ? " [" : "[") + rewrite_test::numberText(data->lowerBounds[j]) + ", " +
            rewrite_test::numberText(data->upperBounds[j]) + "]";
  }
  return text;
}

// One row of the fold table. The level bounds are compared only when the objective itself is a
// stock; a stock nested in a remaining sum is checked through the printed form alone.
struct Case {
  const char* name;
  // Builds the graph and returns the node whose use is observed: it is made
  // the graph's objective, whose entry follows the replacement.
  std::function<PNode(Builder&)> build;
  const char* expected;
  const char* levelBounds;  // of the objective when it became a stock, else ""
};

TEST(StockFinderTest, FoldsChainsOfThreeLevelsOrMore) {
  const Case cases[] = {
      {"three nested sums",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         const PNode l2 = b.op(kSum, kI, {l1, b.integer("c", 0, 3)});
         // Ranges accumulate level by level: a + b gives [0, 3], c raises it to [0, 6] and d to
         // [0, 10]. The lowest sum becomes the first operand whole; each higher level contributes
         // only what it adds.
         return b.op(kSum, kI, {l2, b.integer("d", 0, 4)});
       },
       "stock(sum[0](a, b), sum[0](c), sum[0](d))", "[0, 3] [0, 6] [0, 10]"},
      {"two nested sums stay",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         return b.op(kSum, kI, {l1, b.integer("c", 0, 3)});
       },
       "sum[0](sum[0](a, b), c)", ""},
      {"an inner level used elsewhere breaks the chain",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         const PNode l2 = b.op(kSum, kI, {l1, b.integer("c", 0, 3)});
         const PNode l3 = b.op(kSum, kI, {l2, b.integer("d", 0, 4)});
         // This constraint is a second use of l2, so l2 must remain a node of its own. Only l3 and
         // the top are left above it, one level short of a fold.
         b.dag.addConstraint(b.op(kLeq, subvalue::kBool, {l2, b.constant(5)}));
         return b.op(kSum, kI, {l3, b.integer("e", 0, 5)});
       },
       "sum[0](sum[0](sum[0](sum[0](a, b), c), d), e)", ""},
      {"the part above a shared level still folds when long enough",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         const PNode l2 = b.op(kSum, kI, {l1, b.integer("c", 0, 3)});
         const PNode l3 = b.op(kSum, kI, {l2, b.integer("d", 0, 4)});
         const PNode l4 = b.op(kSum, kI, {l3, b.integer("e", 0, 5)});
         // With l2 shared again, l3, l4 and the top still make three levels. l3 becomes the first
         // operand with l2 nested inside it, so the recorded ranges start at l3's [0, 10].
         b.dag.addConstraint(b.op(kLeq, subvalue::kBool, {l2, b.constant(5)}));
         return b.op(kSum, kI, {l4, b.integer("f", 0, 6)});
       },
       "stock(sum[0](sum[0](sum[0](a, b), c), d), sum[0](e), sum[0](f))", "[0, 10] [0, 15] [0, 21]"},
      {"a level weighted 2 is no link",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         // The weight 2 falls on l1, so l2 is not l1 plus an increment. What remains, l2 and the
         // top, is too short to fold.
         const PNode l2 = b.op(kScalarSum, kI, {l1, b.integer("c", 0, 3)}, 0, {2, 1});
         return b.op(kSum, kI, {l2, b.integer("d", 0, 4)});
       },
       "sum[0](scalar_sum[0](2*sum[0](a, b), 1*c), d)", ""},
      {"levels without increment become their constants",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         const PNode l2 = b.op(kSum, kI, {l1});
         // Neither l2 nor the top adds a term, so their increments are the constants 0 and 5, and
         // the last range shifts from [0, 3] to [5, 8].
         return b.op(kScalarSum, kI, {l2}, 5, {1});
       },
       "stock(sum[0](a, b), 0, 5)", "[0, 3] [0, 3] [5, 8]"},
      {"a weighted increment keeps its weight and constant",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         // The lower level comes second here, so a link cannot depend on operand position. The
         // increment 1 - 2*c lies in [-5, 1]; added to [0, 3] it gives [-5, 4], and d then raises
         // the upper end to 8.
         const PNode l2 = b.op(kScalarSum, kI, {b.integer("c", 0, 3), l1}, 1, {-2, 1});
         return b.op(kSum, kI, {l2, b.integer("d", 0, 4)});
       },
       "stock(sum[0](a, b), scalar_sum[1](-2*c), sum[0](d))", "[0, 3] [-5, 4] [-5, 8]"},
      {"a failable level ends the chain below it",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         const PNode l2 = b.op(kSum, kI, {l1, b.integer("c", 0, 3)});
         const PNode l3 = b.op(kSum, kI, {l2, b.integer("d", 0, 4)});
         const PNode top = b.op(kSum, kI, {l3, b.integer("e", 0, 5)});
         // The failable l1 stays an ordinary sum inside the first operand. The chain starts at l2,
         // which still leaves three levels.
         l1.setFailable(true);
         return top;
       },
       "stock(sum[0](sum[0](a, b), c), sum[0](d), sum[0](e))", "[0, 6] [0, 10] [0, 15]"},
      {"a collection in the top increment leaves the levels below",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         const PNode l2 = b.op(kSum, kI, {l1, b.integer("c", 0, 3)});
         const PNode l3 = b.op(kSum, kI, {l2, b.integer("d", 0, 4)});
         const PNode list = b.named(b.dag.addNode(kList, kI), "L");
         list.addOperand(b.constant(4));
         // The count reads a list, which keeps the top out of the stock. The three levels below it
         // fold on their own, and the stock becomes an operand of the remaining sum.
         const PNode size = b.op(kCount, kI, {list});
         return b.op(kSum, kI, {l3, size});
       },
       "sum[0](stock(sum[0](a, b), sum[0](c), sum[0](d)), count(L))", ""},
      {"empty level bounds are recorded as [1, -1]",
       [](Builder& b) {
         const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
         const PNode l2 = b.op(kSum, kI, {l1, b.integer("c", 0, 3)});
         // An empty range must not stop the fold; it is expected in the entries of both l2 and the
         // top.
         l2.setBounds({1, -1});
         return b.op(kSum, kI, {l2, b.integer("d", 0, 4)});
       },
       "stock(sum[0](a, b), sum[0](c), sum[0](d))", "[0, 3] [1, -1] [1, -1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    Builder b(dag);
    const PNode observed = c.build(b);
    dag.addObjective(observed, 0);
    StockFinder finder(dag);
    finder.run();
    dag.checkInvariants();
    const PNode now = dag.node(dag.objectives().at(0));
    EXPECT_EQ(describe(now, b.names), c.expected) << rewrite_test::graphText(dag);
    if (now.type() == kStock) {
      EXPECT_EQ(levelBoundsText(now), c.levelBounds);
      EXPECT_TRUE(now.isObjective());
      // The old top can still be looked up by its index, but the objective role must have moved to
      // the stock.
      EXPECT_FALSE(dag.node(observed.index).isObjective());
      for (const PNode level : now.operands()) {
        // Increments carry no range of their own, except constants, whose range is their value.
        // The limits apply to the running levels and are kept in the data set.
        EXPECT_EQ(level.lower(), level.type() == kConstant ? level.value() : -kInf) << level.toString();
        EXPECT_EQ(level.upper(), level.type() == kConstant ? level.value() : kInf) << level.toString();
      }
    }
  }
}

TEST(StockFinderTest, TheStockTakesTheUsesOfTheTop) {
  PDag dag;
  Builder b(dag);
  const PNode l1 = b.op(kSum, kI, {b.integer("a", 0, 1), b.integer("b", 0, 2)});
  const PNode l2 = b.op(kSum, kI, {l1, b.integer("c", 0, 3)});
  const PNode top = b.op(kSum, kI, {l2, b.integer("d", 0, 4)});
  const PNode twice = b.op(kProduct, kI, {top, top});
  const PNode bound = b.op(kLeq, subvalue::kBool, {top, b.constant(7)});
  dag.addConstraint(bound);
  // This is tighter than the [0, 10] the terms allow, so a stock whose range was recomputed from
  // its operands would show 10 instead of 7.
  top.setBounds({0, 7});
  StockFinder finder(dag);
  finder.run();
  dag.checkInvariants();
  EXPECT_EQ(describe(twice, b.names), "product[1](stock(sum[0](a, b), sum[0](c), sum[0](d)), "
                                      "stock(sum[0](a, b), sum[0](c), sum[0](d)))");
  const PNode stock = bound.operand(0);
  ASSERT_EQ(stock.type(), kStock);
  // Parents are counted per use: the product reads the stock twice and the leq once.
  EXPECT_EQ(stock.parentCount(), 3u);
  EXPECT_EQ(stock.getBounds().lo, 0);
  EXPECT_EQ(stock.getBounds().hi, 7);
  EXPECT_FALSE(stock.isFailable());
  EXPECT_EQ(levelBoundsText(stock), "[0, 3] [0, 6] [0, 7]");
}

// --- Oracle: random forests of sums evaluated before and after ---

double stockTestValue(PNode n, const std::vector<double>& point) {
  // Evaluates recursively, with point holding one value per decision, indexed by model index. A
  // sum starts from its own constant, and a plain sum gives each operand weight 1.
  switch (n.type()) {
    case kInteger: return point[n.modelIndex()];
    case kConstant: return n.value();
    case kStock: {
      double s = 0;
      for (const PNode o : n.operands()) s += stockTestValue(o, point);
      return s;
    }
    case kSum:
    case kScalarSum: {
      double s = n.value();
      for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
        s += (n.type() == kScalarSum ? n.coefficient(i) : 1.0) * stockTestValue(n.operand(i), point);
      }
      return s;
    }
    // NaN is unequal even to itself, so a node type not handled above fails the comparisons
    // instead of slipping through.
    default: return rewrite_test::kNaN;
  }
}

// Every level j of every stock lies in the bounds the data set recorded.
void expectLevelsWithinRecordedBounds(PDag& dag, const std::vector<double>& point, const std::string& instance) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const PNode s = dag.node(i);
    if (s.type() != kStock) continue;
    const auto& data = dynamic_cast<const StockDataSet&>(*s.dataSet());
    // A failed ASSERT returns from this helper only; the calling test goes on with its next point.
    ASSERT_EQ(data.lowerBounds.size(), s.operandCount()) << instance;
    // After operand j this holds the sum of operands 0 to j: increments 3, 3 and 4 give the levels
    // 3, 6 and 10.
    double level = 0;
    for (std::uint32_t j = 0; j < s.operandCount(); ++j) {
      level += stockTestValue(s.operand(j), point);
      EXPECT_LE(data.lowerBounds[j], level) << "level " << j << " of " << s.toString() << "\n" << instance;
      EXPECT_GE(data.upperBounds[j], level) << "level " << j << " of " << s.toString() << "\n" << instance;
    }
  }
}

TEST(StockFinderTest, KeepsEveryValueOnRandomSumForests) {
  // The fixed seed makes each run produce the same graphs. Adding, removing or reordering a draw
  // changes all the instances after it.
  std::mt19937 random(20261218);
  int stocks = 0;
  for (int instance = 0; instance < 400; ++instance) {
    PDag dag;
    Builder b(dag);
    const int nbDecisions = 4;
    std::vector<PNode> pool;
    for (int d = 0; d < nbDecisions; ++d) pool.push_back(b.integer("x" + std::to_string(d), -2, 3));
    const int nbSums = 3 + static_cast<int>(random() % 8);
    for (int k = 0; k < nbSums; ++k) {
      // Mostly builds on the newest node, so that chains form; sometimes
      // reuses an older one, which breaks them.
      std::vector<PNode> operands{random() % 4 != 0 ? pool.back() : pool[random() % pool.size()]};
      const int extra = static_cast<int>(random() % 3);
      for (int e = 0; e < extra; ++e) operands.push_back(pool[random() % nbDecisions]);
      if (random() % 5 == 0) operands.push_back(b.constant(static_cast<double>(random() % 5)));
      std::vector<double> weights;
      // Weights are drawn even when a plain sum ignores them. A weight of 2 on the lower level
      // breaks the link, so folded and unfolded chains both occur.
      for (std::size_t e = 0; e < operands.size(); ++e) weights.push_back(random() % 4 == 0 ? 2.0 : 1.0);
      const bool weighted = random() % 2 == 0;
      const PNode sum = weighted ? b.op(kScalarSum, kI, operands, static_cast<double>(random() % 3), weights)
                                 : b.op(kSum, kI, operands);
      if (random() % 6 == 0) sum.setFailable(true);
      pool.push_back(sum);
    }
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      const PNode n = dag.node(i);
      // Each sum that nothing reads becomes an objective, so all the sums are covered by the
      // comparison; unused decisions are left out.
      if (n.parentCount() == 0 && n.type() != kInteger) dag.addObjective(n, 0);
    }
    const std::string before = rewrite_test::graphText(dag);
    std::vector<std::vector<double>> points;
    for (int p = 0; p < 20; ++p) {
      std::vector<double> point;
      // Gives -2 to 3, the range of the decisions. The inner cast comes before the subtraction
      // because the generator is unsigned and 0 - 2 would wrap around.
      for (int d = 0; d < nbDecisions; ++d) point.push_back(static_cast<double>(static_cast<int>(random() % 6) - 2));
      points.push_back(point);
    }
    std::vector<std::vector<double>> expected;
    for (const auto& point : points) {
      std::vector<double> values;
      for (const std::uint32_t o : dag.objectives()) values.push_back(stockTestValue(dag.node(o), point));
      expected.push_back(values);
    }
    StockFinder finder(dag);
    finder.run();
    const std::string text = "before:\n" + before + "after:\n" + rewrite_test::graphText(dag);
    ASSERT_NO_THROW(dag.checkInvariants()) << text;
    for (std::size_t p = 0; p < points.size(); ++p) {
      for (std::size_t k = 0; k < dag.objectives().size(); ++k) {
        // Objectives are matched by position, so the run must keep their order. Exact equality
        // works because the decisions, weights and constants are small integers, which doubles add
        // and multiply without rounding.
        ASSERT_EQ(stockTestValue(dag.node(dag.objectives()[k]), points[p]), expected[p][k]) << text;
      }
      expectLevelsWithinRecordedBounds(dag, points[p], text);
    }
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) stocks += dag.node(i).type() == kStock ? 1 : 0;
  }
  // Without this lower limit the test would also pass if the finder never folded anything.
  EXPECT_GT(stocks, 50);  // the instances do exercise the fold
}

}  // namespace stock_finder_test
}  // namespace vorlan
