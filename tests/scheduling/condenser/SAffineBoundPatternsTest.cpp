/*
 * Checks how an integer comparison between an affine form of x and a constant becomes a lower or
 * an upper bound on x. The Graph helper builds the comparison nodes, and affineComparisonBound is
 * asked for the bound in a given direction; the first test also runs the two matching patterns on
 * the same node, so both readings must agree. Written cases cover rounding and declined shapes,
 * followed by offsets near the 64-bit limits and infinite or undefined constants. A random test
 * compares the bounds with plain enumeration.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/patterns/AffineBoundPatterns.h"
#include "scheduling/condenser/SCondenserTestGraph.h"

namespace vorlan {
namespace saffine_bound_patterns_test {

using condenser_test::LiteralGraph;

// A power of two converts to double exactly, which matters because affine passes its coefficient
// and offset as double. Two of these add up to 2^63, one more than the largest std::int64_t.
constexpr std::int64_t kTwo62 = std::int64_t{1} << 62;

struct Graph : LiteralGraph {
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);

  PNode cmp(NodeKind k, PNode a, PNode b) { return boolean(k, {a, b}); }
  PNode c(std::int64_t v) { return constant(v); }
  // a·x + b as a scalar sum with one operand.
  PNode affine(std::int64_t a, std::int64_t b) { return scalarSum({x}, {static_cast<double>(a)}, static_cast<double>(b)); }
  // The offset is passed as a number beside the operand list, so plus and times can nest:
  // plus(times(plus(x, 1), 3), -2) stands for 3x + 1.
  PNode plus(PNode y, std::int64_t b) { return integer(kind::kSum, {y}, static_cast<double>(b)); }
  PNode times(PNode y, std::int64_t a) { return integer(kind::kProduct, {y}, static_cast<double>(a)); }
};

// Whether the pattern over x (captured in slot 1) matches, and the captures
// are those of x when it does and untouched when it does not.
bool patternMatches(const PPattern& p, PNode node, PNode x) {
  // A context reused between calls could still hold slot 1 from an earlier match and spoil the
  // unbound check below.
  PMatcherContext context;
  context.root = node;
  const bool ok = p.match(node, context);
  if (ok) {
    EXPECT_EQ(context.capture(1), x);
  } else {
    EXPECT_FALSE(context.isBound(1));
  }
  return ok;
}

struct Case {
  const char* text;
  // Takes the graph as a parameter because the node must be built on the same x that the checks
  // later pass in.
  std::function<PNode(Graph&)> build;
  // 1 lower, -1 upper, 0 neither.
  int direction;
  std::int64_t bound;
};

// Bounds are the tightest integers: 3x > 7 means 3x >= 8, hence x >= 3. Division rounds towards
// the allowed side, not towards zero, so 2x >= -7 gives -3 while 2x <= -7 gives -4. A negative
// slope flips the direction: -x >= 3 gives x <= -3.
TEST(SAffineBoundPatternsTest, WrittenFormsGiveTheirBounds) {
  const std::vector<Case> cases = {
      {"x >= 3", [](Graph& g) { return g.cmp(kind::kGeq, g.x, g.c(3)); }, 1, 3},
      {"2x + 1 <= 9", [](Graph& g) { return g.cmp(kind::kLeq, g.affine(2, 1), g.c(9)); }, -1, 4},
      {"10 > x - 4", [](Graph& g) { return g.cmp(kind::kGt, g.c(10), g.plus(g.x, -4)); }, -1, 13},
      {"-x >= 3", [](Graph& g) { return g.cmp(kind::kGeq, g.affine(-1, 0), g.c(3)); }, -1, -3},
      {"3x > 7", [](Graph& g) { return g.cmp(kind::kGt, g.times(g.x, 3), g.c(7)); }, 1, 3},
      {"5 <= x", [](Graph& g) { return g.cmp(kind::kLeq, g.c(5), g.x); }, 1, 5},
      {"5 double_leq x", [](Graph& g) { return g.cmp(kind::kDoubleLeq, g.c(5), g.x); }, 1, 5},
      {"-2x <= 4", [](Graph& g) { return g.cmp(kind::kLeq, g.affine(-2, 0), g.c(4)); }, 1, -2},
      {"2x >= -7", [](Graph& g) { return g.cmp(kind::kGeq, g.times(g.x, 2), g.c(-7)); }, 1, -3},
      {"2x <= -7", [](Graph& g) { return g.cmp(kind::kLeq, g.times(g.x, 2), g.c(-7)); }, -1, -4},
      {"x < 0", [](Graph& g) { return g.cmp(kind::kLt, g.x, g.c(0)); }, -1, -1},
      {"3(x + 1) - 2 double_lt 10", [](Graph& g) { return g.cmp(kind::kDoubleLt, g.plus(g.times(g.plus(g.x, 1), 3), -2), g.c(10)); },
       -1, 2},
      {"x <= sum() = 6", [](Graph& g) { return g.cmp(kind::kLeq, g.x, g.integer(kind::kSum, {}, 6.0)); }, -1, 6},
      {"product() = 4 > x", [](Graph& g) { return g.cmp(kind::kGt, g.integer(kind::kProduct, {}, 4.0), g.x); }, -1, 3},
      // Declined shapes.
      {"x <= 2.5 (float side)", [](Graph& g) { return g.cmp(kind::kDoubleLeq, g.x, g.dag.addFloatConstant(2.5)); }, 0, 0},
      {"0x >= 1", [](Graph& g) { return g.cmp(kind::kGeq, g.times(g.x, 0), g.c(1)); }, 0, 0},
      {"x = 3", [](Graph& g) { return g.cmp(kind::kEq, g.x, g.c(3)); }, 0, 0},
      {"x <= y", [](Graph& g) { return g.cmp(kind::kLeq, g.x, g.dag.addNode(kind::kInteger, subvalue::kInt)); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Graph g;
    const PNode node = c.build(g);
    // The inner pattern tests the node kind and captures x in slot 1, the slot patternMatches
    // reads.
    const IntLowerBoundsAffinePattern lowerPattern(PAndPattern(PTypePattern({kind::kInteger}), PSubMatchFilter(1)));
    const IntUpperBoundsAffinePattern upperPattern(PAndPattern(PTypePattern({kind::kInteger}), PSubMatchFilter(1)));
    EXPECT_EQ(patternMatches(lowerPattern, node, g.x), c.direction == 1);
    EXPECT_EQ(patternMatches(upperPattern, node, g.x), c.direction == -1);
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    const bool hasLower = affineComparisonBound(node, true, g.x, lower);
    const bool hasUpper = affineComparisonBound(node, false, g.x, upper);
    EXPECT_EQ(hasLower, c.direction == 1);
    EXPECT_EQ(hasUpper, c.direction == -1);
    if (c.direction == 1 && hasLower) {
      EXPECT_EQ(lower, c.bound);
    }
    if (c.direction == -1 && hasUpper) {
      EXPECT_EQ(upper, c.bound);
    }
  }
}

// K - b beyond the 64-bit integers: a bound outside the finite integers
// would read as an infinity or as the undefined value, so it is refused;
// the same offsets with slope 2 give a finite bound, computed exactly.
TEST(SAffineBoundPatternsTest, OffsetsBeyondTheIntegersAreRefusedNotWrapped) {
  struct Offset {
    const char* text;
    NodeKind k;
    std::int64_t a, b, constant;
    // The direction asked for is the one the comparison really has, so a refusal comes from the
    // size of the bound and not from its direction.
    bool lower;
    bool accepted;
    std::int64_t bound;
  };
  // With slope 1 the bound is K - b = 2^63, which does not fit; slope 2 halves the same difference
  // to 2^62, which does. The last row stays just inside: 2^62 - 1024 + 2^62 = 2^63 - 1024, which
  // is kIntPlusInfinity - 1023.
  const std::vector<Offset> cases = {
      {"x - 2^62 >= 2^62", kind::kGeq, 1, -kTwo62, kTwo62, true, false, 0},
      {"x + 2^62 <= -2^62", kind::kLeq, 1, kTwo62, -kTwo62, false, false, 0},
      {"x - 2^62 > 2^62", kind::kGt, 1, -kTwo62, kTwo62, true, false, 0},
      {"2x - 2^62 >= 2^62", kind::kGeq, 2, -kTwo62, kTwo62, true, true, kTwo62},
      {"2x + 2^62 <= -2^62", kind::kLeq, 2, kTwo62, -kTwo62, false, true, -kTwo62},
      {"-x + 2^62 >= -2^62", kind::kGeq, -1, kTwo62, -kTwo62, false, false, 0},
      {"x - 2^62 >= 2^62 - 1024", kind::kGeq, 1, -kTwo62, kTwo62 - 1024, true, true, kIntPlusInfinity - 1023},
  };
  for (const Offset& c : cases) {
    SCOPED_TRACE(c.text);
    Graph g;
    const PNode node = g.cmp(c.k, g.affine(c.a, c.b), g.c(c.constant));
    std::int64_t bound = 0;
    EXPECT_EQ(affineComparisonBound(node, c.lower, g.x, bound), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(bound, c.bound);
    }
  }
}

// Constants at the ends of the value space: undefined stays undefined, the
// infinities give the infinity of the sign of K·a.
TEST(SAffineBoundPatternsTest, SpecialConstantsKeepTheirMeaning) {
  Graph g;
  std::int64_t bound = 0;
  const PNode undefined = g.cmp(kind::kDoubleGeq, g.x, g.dag.addIntConstant(0));
  // The constant is operand 1 because cmp puts it second; its value is replaced after the
  // comparison is built.
  g.dag.setValue(undefined.operand(1).index, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(affineComparisonBound(undefined, true, g.x, bound));
  EXPECT_EQ(bound, kIntUndefined);
  // The slope -3 turns <= into a lower bound, and K·a is negative, so the result is minus infinity
  // whatever the offset 5.
  const PNode plusInf = g.cmp(kind::kLeq, g.affine(-3, 5), g.dag.addIntConstant(0));
  g.dag.setValue(plusInf.operand(1).index, 1e300);
  ASSERT_TRUE(affineComparisonBound(plusInf, true, g.x, bound));
  EXPECT_EQ(bound, kIntMinusInfinity);
  // Strictness adds no step to an infinite constant: the bound stays exactly kIntMinusInfinity.
  const PNode minusInf = g.cmp(kind::kGt, g.x, g.dag.addIntConstant(0));
  g.dag.setValue(minusInf.operand(1).index, -1e300);
  ASSERT_TRUE(affineComparisonBound(minusInf, true, g.x, bound));
  EXPECT_EQ(bound, kIntMinusInfinity);
}

// Oracle: on random a·x + b op K, the bound read is exactly the least (or
// greatest) x of [-60, 60] that satisfies the comparison, when that window
// holds the boundary.
TEST(SAffineBoundPatternsTest, BoundsAgreeWithEnumeration) {
  std::mt19937_64 rng(20261231);
  const NodeKind kinds[] = {kind::kGeq, kind::kGt, kind::kLeq, kind::kLt, kind::kDoubleGeq, kind::kDoubleLt};
  for (int round = 0; round < 400; ++round) {
    const std::int64_t a = static_cast<std::int64_t>(rng() % 9) - 4;
    // With slope 0 the comparison does not depend on x, so there is no bound to compare.
    if (a == 0) continue;
    const std::int64_t b = static_cast<std::int64_t>(rng() % 21) - 10;
    // K - b lies in [-30, 30], so even with slope 1 or -1 and a strict comparison the bound stays
    // within 31 of zero, and the window below has values on both sides of it.
    const std::int64_t k = static_cast<std::int64_t>(rng() % 41) - 20;
    const NodeKind op = kinds[rng() % 6];
    // Swapping the sides mirrors the comparison: 8 >= -3x + 1 gives x >= -2, since x = -2 yields 7
    // and x = -3 yields 10.
    const bool constantFirst = (rng() & 1) != 0;
    std::ostringstream text;
    text << (constantFirst ? "K op ax+b" : "ax+b op K") << " a=" << a << " b=" << b << " K=" << k
         << " op=" << static_cast<int>(op);
    SCOPED_TRACE(text.str());
    Graph g;
    const PNode side = g.affine(a, b);
    const PNode node = constantFirst ? g.cmp(op, g.c(k), side) : g.cmp(op, side, g.c(k));
    // Evaluates the comparison directly, with no division or rounding, so it does not repeat the
    // arithmetic under test.
    const auto holds = [&](std::int64_t v) {
      const std::int64_t lhs = constantFirst ? k : a * v + b;
      const std::int64_t rhs = constantFirst ? a * v + b : k;
      if (op == kind::kGeq || op == kind::kDoubleGeq) return lhs >= rhs;
      if (op == kind::kGt) return lhs > rhs;
      if (op == kind::kLeq) return lhs <= rhs;
      return lhs < rhs;
    };
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    const bool isLower = affineComparisonBound(node, true, g.x, lower);
    const bool isUpper = affineComparisonBound(node, false, g.x, upper);
    // A nonzero slope bounds x on exactly one side; the loop relies on this when isLower alone
    // picks the bound.
    ASSERT_NE(isLower, isUpper);
    for (std::int64_t v = -60; v <= 60; ++v) {
      const bool expected = isLower ? v >= lower : v <= upper;
      ASSERT_EQ(holds(v), expected) << "x = " << v;
    }
  }
}

}  // namespace saffine_bound_patterns_test
}  // namespace vorlan
