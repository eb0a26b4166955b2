/*
 * Checks patterns that recognise integer expressions of the form a * x + b, differences a * (x -
 * y) + c, and comparisons that order two decisions. The larger tests walk a table: build makes the
 * expression in a fresh Graph, the matcher runs on its root, and the coefficients or captures are
 * compared with the expected ones. Failing cases of the coefficient tests also check what is left
 * in the outputs. Overflow and fractional coefficients recur, since a wrapped or truncated number
 * could turn a refusal into a false match.
 */
#include "presolve/patterns/AffinePatterns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace affine_patterns_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Exact as a double; twice it is 2^64 - 2048, which wraps to -2048.
constexpr std::int64_t kHuge = (std::int64_t{1} << 62) + ((std::int64_t{1} << 62) - 1024);
// 2^62, also exact as a double. Times 4 it is 2^64, and added to kHuge it passes the largest
// 64-bit value, 2^63 - 1.
constexpr std::int64_t kQuarter = std::int64_t{1} << 62;

// Two integer decisions x and y and helpers to wrap nodes around them.
struct Graph {
  // dag comes first because x and y are created in it while the struct is initialised.
  PDag dag;
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode y = dag.addNode(kind::kInteger, subvalue::kInt);

  // v is the constant added to the operands, so sum(5, {x}) stands for x + 5.
  PNode sum(double v, std::initializer_list<PNode> ops) {
    PNode n = dag.addNode(kind::kSum, subvalue::kInt);
    for (PNode o : ops) n.addOperand(o);
    dag.setValue(n.index, v);
    return n;
  }
  // Here v is a constant factor: product(-4, x) stands for -4 * x.
  PNode product(double v, PNode op) {
    PNode n = dag.addNode(kind::kProduct, subvalue::kInt);
    n.addOperand(op);
    dag.setValue(n.index, v);
    return n;
  }
  PNode scalar(double v, std::initializer_list<std::pair<std::int64_t, PNode>> terms) {
    PNode n = dag.addNode(kind::kScalarSum, subvalue::kInt);
    // Terms are written coefficient first, the reverse of the order this call takes.
    for (const auto& [k, o] : terms) n.addOperandWithIntCoefficient(o, k);
    dag.setValue(n.index, v);
    return n;
  }
  // A scalar_sum whose coefficients need not be whole numbers.
  PNode weighted(double v, std::initializer_list<std::pair<double, PNode>> terms) {
    PNode n = dag.addNode(kind::kScalarSum, subvalue::kFloat);
    for (const auto& [k, o] : terms) {
      n.addOperand(o);
      n.addCoefficient(k);
    }
    dag.setValue(n.index, v);
    return n;
  }
  PNode compare(NodeKind t, PNode l, PNode r) {
    PNode n = dag.addNode(t, subvalue::kBool);
    n.addOperand(l);
    n.addOperand(r);
    return n;
  }
};

// An integer decision captured in `slot`.
PAndPattern decision(std::uint32_t slot) { return PAndPattern(PTypePattern({kind::kInteger}), PSubMatchFilter(slot)); }
// Exactly the node n, captured in `slot`.
PAndPattern exactly(PNode n, std::uint32_t slot) {
  // Compares node handles, not structure, so the pattern fits only the graph that n came from.
  return PAndPattern(PLambdaPatternWithoutMatcher([n](const PNode& m) { return m == n; }), PSubMatchFilter(slot));
}

TEST(AffinePatternsTest, AffineUnfoldsOneOperandChainsWithCheckedArithmetic) {
  struct Case {
    const char* what;
    std::function<PNode(Graph&)> build;
    // Kept apart from matches because 0 * x unfolds, with slope 0, and yet is no match.
    bool unfolds;  // matchAffine
    std::int64_t a, b;
    bool matches;  // match: unfolds with a non-zero slope
  };
  const Case cases[] = {
      {"x itself", [](Graph& g) { return g.x; }, true, 1, 0, true},
      {"sum(scalar_sum(3x) + 2) + 5", [](Graph& g) { return g.sum(5, {g.scalar(2, {{3, g.x}})}); }, true, 3, 7, true},
      {"-4 * (x + 1)", [](Graph& g) { return g.product(-4, g.sum(1, {g.x})); }, true, -4, -4, true},
      {"0 * x", [](Graph& g) { return g.product(0, g.x); }, true, 0, 0, false},
      {"two-operand sum", [](Graph& g) { return g.sum(0, {g.x, g.x}); }, false, 1, 0, false},
      {"other wrapper type", [](Graph& g) {
         // abs has a single operand like the accepted wrappers, but it is not affine.
         PNode n = g.dag.addNode(kind::kAbs, subvalue::kInt);
         n.addOperand(g.x);
         return n;
       }, false, 1, 0, false},
      {"a decision other than x", [](Graph& g) { return g.sum(1, {g.y}); }, false, 1, 0, false},
      {"slope overflows (would wrap to -2048)", [](Graph& g) { return g.scalar(0, {{kHuge, g.product(2, g.x)}}); },
       false, 1, 0, false},
      {"offset overflows", [](Graph& g) { return g.product(4, g.sum(static_cast<double>(kQuarter), {g.x})); }, false,
       1, 0, false},
      {"sum of offsets overflows", [](Graph& g) {
         // 2^62 + (2^63 - 1024) exceeds 2^63 - 1, so the chain is refused even though its slope is
         // a plain 1.
         return g.sum(static_cast<double>(kQuarter), {g.sum(static_cast<double>(kHuge), {g.x})});
       }, false, 1, 0, false},
      {"infinite constant part", [](Graph& g) { return g.sum(kInf, {g.x}); }, false, 1, 0, false},
      // Constants and coefficients that are not whole numbers are refused,
      // never truncated.
      {"1.5 * x", [](Graph& g) { return g.product(1.5, g.x); }, false, 1, 0, false},
      {"x + 0.5", [](Graph& g) { return g.sum(0.5, {g.x}); }, false, 1, 0, false},
      {"scalar_sum(1.5 x)", [](Graph& g) { return g.weighted(0, {{1.5, g.x}}); }, false, 1, 0, false},
      {"scalar_sum(2 x) + 0.5", [](Graph& g) { return g.weighted(0.5, {{2, g.x}}); }, false, 1, 0, false},
      {"scalar_sum(2 x) + 1 as doubles", [](Graph& g) { return g.weighted(1, {{2, g.x}}); }, true, 2, 1, true},
      {"2 * x", [](Graph& g) { return g.product(2, g.x); }, true, 2, 0, true},
      {"-0.5 * (2 * x)", [](Graph& g) { return g.product(-0.5, g.product(2, g.x)); }, false, 1, 0, false},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode n = c.build(g);
    // Built inside the loop, since exactly holds a node of this case's graph.
    const IntAffinePattern p(exactly(g.x, 0));
    PMatcherContext ctx;
    ctx.root = n;
    // 1 and 0 are the identity decomposition, and failing cases expect them back, so a partly
    // unfolded chain leaves no trace. In the second case 3x + 2 inside and + 5 outside give a = 3
    // and b = 7.
    std::int64_t a = 1, b = 0;
    EXPECT_EQ(p.matchAffine(n, ctx, a, b), c.unfolds) << c.what;
    EXPECT_EQ(a, c.a) << c.what;
    EXPECT_EQ(b, c.b) << c.what;
    // A failure leaves the capture unbound, a success binds x.
    EXPECT_EQ(ctx.capture(0), c.unfolds ? g.x : PNode{}) << c.what;
    // A second context, so that the capture bound by matchAffine cannot affect match.
    PMatcherContext fresh;
    fresh.root = n;
    EXPECT_EQ(p.match(n, fresh), c.matches) << c.what;
  }
}

TEST(AffinePatternsTest, AffineComposesWithTheIncomingDecomposition) {
  Graph g;
  const PNode n = g.scalar(1, {{-3, g.sum(5, {g.x})}});  // -3(x + 5) + 1
  const IntAffinePattern p(exactly(g.x, 0));
  PMatcherContext ctx;
  std::int64_t a = 2, b = 1;  // the value 2x + 1 of the innermost node
  // From the inside out: 2x + 1 plus 5 is 2x + 6, times -3 is -6x - 18, plus 1 is -6x - 17.
  ASSERT_TRUE(p.matchAffine(n, ctx, a, b));
  EXPECT_EQ(a, -6);
  EXPECT_EQ(b, -17);  // -3((2x + 1) + 5) + 1
}

TEST(AffinePatternsTest, DiffFindsTheCommonCoefficientInEitherOrder) {
  struct Case {
    const char* what;
    std::function<PNode(Graph&)> build;
    // Restricts the sign of a, the coefficient of x; that of y must be its opposite. In y - x the
    // coefficient of x is -1, so it fits Negative and not Positive.
    DiffSign sign;
    bool matches;
    std::int64_t a;
  };
  // Constants play no part: sum(x + 3, -1 * y) + 4 matches with a = 1. In the wrapped case 2 *
  // kHuge would turn into -2048 and seem to cancel the 2048 on y, giving a false difference.
  const Case cases[] = {
      {"2x - 2y, positive", [](Graph& g) { return g.scalar(0, {{2, g.x}, {-2, g.y}}); }, DiffSign::Positive, true, 2},
      {"2x - 2y, negative", [](Graph& g) { return g.scalar(0, {{2, g.x}, {-2, g.y}}); }, DiffSign::Negative, false, 1},
      {"-2x + 2y, negative", [](Graph& g) { return g.scalar(0, {{-2, g.x}, {2, g.y}}); }, DiffSign::Negative, true, -2},
      {"y - x, positive", [](Graph& g) { return g.scalar(0, {{1, g.y}, {-1, g.x}}); }, DiffSign::Positive, false, 1},
      {"y - x, negative", [](Graph& g) { return g.scalar(0, {{1, g.y}, {-1, g.x}}); }, DiffSign::Negative, true, -1},
      {"sum(x + 3, -1 * y), either", [](Graph& g) { return g.sum(4, {g.sum(3, {g.x}), g.product(-1, g.y)}); },
       DiffSign::Either, true, 1},
      {"slopes 2 and -3", [](Graph& g) { return g.scalar(0, {{2, g.x}, {-3, g.y}}); }, DiffSign::Either, false, 1},
      {"three operands", [](Graph& g) { return g.sum(0, {g.x, g.product(-1, g.y), g.x}); }, DiffSign::Either, false,
       -1},
      {"wrapped slope would cancel", [](Graph& g) { return g.scalar(0, {{kHuge, g.product(2, g.x)}, {2048, g.y}}); },
       DiffSign::Either, false, 1},
      {"1.5x - y", [](Graph& g) { return g.weighted(0, {{1.5, g.x}, {-1, g.y}}); }, DiffSign::Either, false, 1},
      {"2x - 2y as doubles", [](Graph& g) { return g.weighted(0, {{2, g.x}, {-2, g.y}}); }, DiffSign::Either, true, 2},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode n = c.build(g);
    const IntDiffPattern p(exactly(g.x, 0), exactly(g.y, 1), c.sign);
    PMatcherContext ctx;
    ctx.root = n;
    // Starts at -1 to differ from the 1 that the other failures leave behind; the three-operand
    // sum is expected to leave it at -1.
    std::int64_t a = -1;
    ASSERT_EQ(p.matchDiff(n, ctx, a), c.matches) << c.what;
    EXPECT_EQ(a, c.a) << c.what;
    // A failure leaves both captures unbound, even where an operand on its own would have fitted.
    EXPECT_EQ(ctx.capture(0), c.matches ? g.x : PNode{}) << c.what;
    EXPECT_EQ(ctx.capture(1), c.matches ? g.y : PNode{}) << c.what;
  }
}

TEST(AffinePatternsTest, DiffCanOccurOnlyWithIntegerSums) {
  Graph g;
  const IntDiffPattern p(decision(0), decision(1), DiffSign::Either);
  // A float sum alone does not make the pattern possible, while one integer scalar_sum does. The
  // counts are built again for the second question because the graph has changed by then.
  PNode floatSum = g.dag.addNode(kind::kSum, subvalue::kFloat);
  floatSum.addOperand(g.x);
  EXPECT_FALSE(p.canOccur(PDagTypeCounts(g.dag)));
  g.scalar(0, {{1, g.x}});
  EXPECT_TRUE(p.canOccur(PDagTypeCounts(g.dag)));
}

TEST(AffinePatternsTest, LargerAffineFindsTheLargerSideWhateverTheSpelling) {
  struct Case {
    const char* what;
    std::function<PNode(Graph&)> build;
    bool matches;
    // Read only when matches is true. The larger decision is expected in capture 0 and the smaller
    // in capture 1.
    bool yIsLarger;
  };
  const Case cases[] = {
      {"x >= y + 1", [](Graph& g) { return g.compare(kind::kGeq, g.x, g.sum(1, {g.y})); }, true, false},
      {"x + 3 <= y", [](Graph& g) { return g.compare(kind::kLeq, g.sum(3, {g.x}), g.y); }, true, true},
      {"2y >= 2x + 1", [](Graph& g) { return g.compare(kind::kGeq, g.scalar(0, {{2, g.y}}), g.scalar(1, {{2, g.x}})); },
       true, true},
      {"-x > -y", [](Graph& g) { return g.compare(kind::kGt, g.product(-1, g.x), g.product(-1, g.y)); }, true, true},
      {"y - x >= 4", [](Graph& g) {
         // A difference against a constant orders the two as well: y - x >= 4 puts y at least 4
         // above x.
         return g.compare(kind::kGeq, g.scalar(0, {{1, g.y}, {-1, g.x}}), g.dag.addIntConstant(4));
       }, true, true},
      {"4 <= y - x", [](Graph& g) {
         return g.compare(kind::kLeq, g.dag.addIntConstant(4), g.scalar(0, {{1, g.y}, {-1, g.x}}));
       }, true, true},
      {"sum(y, -1 * x) > 0", [](Graph& g) {
         return g.compare(kind::kGt, g.sum(0, {g.y, g.scalar(0, {{-1, g.x}})}), g.dag.addIntConstant(0));
       }, true, true},
      {"double x < y", [](Graph& g) { return g.compare(kind::kDoubleLt, g.x, g.y); }, true, true},
      {"x >= 5", [](Graph& g) { return g.compare(kind::kGeq, g.x, g.dag.addIntConstant(5)); }, false, false},
      {"2x + 1 >= 3y", [](Graph& g) { return g.compare(kind::kGeq, g.scalar(1, {{2, g.x}}), g.scalar(0, {{3, g.y}})); },
       false, false},
      {"x == y", [](Graph& g) { return g.compare(kind::kEq, g.x, g.y); }, false, false},
      {"y - x >= 4.5 (float constant)", [](Graph& g) {
         // The same row as the one with the integer constant 4, refused because the constant is
         // not a whole number.
         return g.compare(kind::kGeq, g.scalar(0, {{1, g.y}, {-1, g.x}}), g.dag.addFloatConstant(4.5));
       }, false, false},
      // Read as whole numbers, these would state x >= y or y >= x, which
      // x = -3, y = -2 (and y = -3, x = -2) contradict.
      {"x >= 1.5 * y", [](Graph& g) { return g.compare(kind::kGeq, g.x, g.product(1.5, g.y)); }, false, false},
      {"x >= scalar_sum(1.5 y)", [](Graph& g) { return g.compare(kind::kGeq, g.x, g.weighted(0, {{1.5, g.y}})); },
       false, false},
      {"y - 1.5 x >= 0", [](Graph& g) {
         // With y = -3 and x = -2 the left side is -3 + 3 = 0, so the comparison holds although y
         // < x.
         return g.compare(kind::kGeq, g.weighted(0, {{1, g.y}, {-1.5, g.x}}), g.dag.addIntConstant(0));
       }, false, false},
      {"2x >= 2y", [](Graph& g) { return g.compare(kind::kGeq, g.product(2, g.x), g.product(2, g.y)); }, true, false},
      {"(2^64 - 2048) x >= -2048 y overflows", [](Graph& g) {
         // Wrapped, the row would read -2048x >= -2048y and claim y >= x, but x = 1 and y = 0
         // satisfy the real comparison.
         return g.compare(kind::kGeq, g.scalar(0, {{kHuge, g.product(2, g.x)}}), g.scalar(0, {{-2048, g.y}}));
       }, false, false},
  };
  // One pattern serves all cases, because decision tests the node type and holds no node of a
  // particular graph.
  const IntLargerAffinePattern p(decision(0), decision(1));
  for (const Case& c : cases) {
    Graph g;
    const PNode n = c.build(g);
    PMatcherContext ctx;
    ctx.root = n;
    ASSERT_EQ(p.match(n, ctx), c.matches) << c.what;
    if (!c.matches) continue;
    EXPECT_EQ(ctx.capture(0), c.yIsLarger ? g.y : g.x) << c.what;
    EXPECT_EQ(ctx.capture(1), c.yIsLarger ? g.x : g.y) << c.what;
  }
}

TEST(AffinePatternsTest, DecompositionAgainstGivenNodes) {
  struct Case {
    const char* what;
    std::function<PNode(Graph&)> build;
    bool matches;
    // The form is a * (x - y) + c. For 2(x + 1) - 2y + 5 the constants collect to 2 * 1 + 5 = 7.
    // Zero coefficients match with a = 0, so a match alone does not promise a non-zero slope.
    std::int64_t a, c;
  };
  const Case cases[] = {
      {"2(x + 1) - 2y + 5", [](Graph& g) { return g.scalar(5, {{2, g.sum(1, {g.x})}, {-2, g.y}}); }, true, 2, 7},
      {"-3y + 3x - 1", [](Graph& g) { return g.scalar(-1, {{-3, g.y}, {3, g.x}}); }, true, 3, -1},
      {"sum(y, -x)", [](Graph& g) { return g.sum(0, {g.y, g.product(-1, g.x)}); }, true, -1, 0},
      {"zero coefficients", [](Graph& g) { return g.scalar(0, {{0, g.x}, {0, g.y}}); }, true, 0, 0},
      {"unrelated operands", [](Graph& g) {
         // A new decision that is neither x nor y: the type is right, but the operand is not the
         // node asked for.
         return g.scalar(0, {{1, g.dag.addNode(kind::kInteger, subvalue::kInt)}, {-1, g.y}});
       }, false, 1, 0},
      {"product", [](Graph& g) {
         // The operands are x and y, but multiplied instead of added.
         PNode n = g.product(1, g.x);
         n.addOperand(g.y);
         return n;
       }, false, 1, 0},
      {"1.5x - y", [](Graph& g) { return g.weighted(0, {{1.5, g.x}, {-1, g.y}}); }, false, 1, 0},
      {"x - y + 0.5", [](Graph& g) { return g.weighted(0.5, {{1, g.x}, {-1, g.y}}); }, false, 1, 0},
      {"(x + 0.5) - y", [](Graph& g) { return g.weighted(0, {{1, g.sum(0.5, {g.x})}, {-1, g.y}}); }, false, 1, 0},
      {"wrapped slope would cancel", [](Graph& g) { return g.scalar(0, {{kHuge, g.product(2, g.x)}, {2048, g.y}}); },
       false, 1, 0},
      {"constant part overflows", [](Graph& g) {
         // The slopes 1 and -1 fit; the refusal comes from the constants alone, 2^62 + (2^63 -
         // 1024).
         return g.sum(static_cast<double>(kQuarter), {g.sum(static_cast<double>(kHuge), {g.x}), g.product(-1, g.y)});
       }, false, 1, 0},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode n = c.build(g);
    // A 9 left over would show that matchDifference returned without writing its outputs; failures
    // are expected to give 1 and 0.
    std::int64_t a = 9, k = 9;
    ASSERT_EQ(matchDifference(n, g.x, g.y, a, k), c.matches) << c.what;
    EXPECT_EQ(a, c.a) << c.what;
    EXPECT_EQ(k, c.c) << c.what;
  }

  Graph g;
  const PNode chain = g.sum(5, {g.scalar(2, {{3, g.x}})});
  std::int64_t a = 1, b = 0;
  ASSERT_TRUE(affineOf(chain, g.x, a, b));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 7);
  // The success above left 3 and 7 here. Both go back to the identity, which the two failing calls
  // must leave in place.
  a = 1;
  b = 0;
  EXPECT_FALSE(affineOf(chain, g.y, a, b));
  // Runs on the same a and b as the call before it, so the two checks below cover both failures.
  EXPECT_FALSE(affineOf(g.scalar(0, {{kHuge, g.product(2, g.x)}}), g.x, a, b));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace vorlan
