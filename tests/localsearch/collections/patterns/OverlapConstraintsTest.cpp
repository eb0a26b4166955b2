// The affine and difference patterns in double precision and the overlap
// constraints found with them on the presolve graph.
#include "localsearch/collections/patterns/OverlapConstraints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/collections/patterns/FloatAffinePatterns.h"
#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan::overlap_constraints_test {

// A graph with a few helpers to write nodes with their constant part and
// coefficients.
struct Graph {
  PDag dag;
  // The value is the node's constant part: a product over x with value 2 is 2x, a sum over x with
  // value 4 is x + 4. Coefficients go with the operands in order. The node states nothing by
  // itself; it becomes a constraint only through dag.addConstraint.
  PNode add(NodeKind k, std::vector<PNode> operands, std::vector<double> coefficients = {}, double value = 0) {
    const PNode n = dag.addNode(k, subvalue::kInt);
    for (const PNode& o : operands) n.addOperand(o);
    for (double c : coefficients) n.addCoefficient(c);
    dag.setValue(n.index, value);
    return n;
  }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
};

// x and y integer decisions; patterns that recognise exactly them (x
// captured in slot 1, y in slot 2).
struct AffineGraph : Graph {
  // The base class is built first, so the graph exists when these initialisers add their nodes to
  // it.
  PNode x = add(kind::kInteger, {});
  PNode y = add(kind::kInteger, {});
  // The filter writes to the slot once the index test has passed. The lambda copies the index, so
  // the returned pattern does not depend on the target handle, and it is named because its type is
  // the template argument.
  PAndPattern is(PNode target, std::uint32_t slot) const {
    const std::uint32_t index = target.index;
    const auto same = [index](const PNode& n) { return n.index == index; };
    return PAndPattern(PLambdaPatternWithoutMatcher<decltype(same)>(same), PSubMatchFilter(slot));
  }
  // A new context has no slot bound; the tests take a new one for each match so that an earlier
  // capture cannot pass for a new one.
  PMatcherContext context(PNode root) const {
    PMatcherContext c;
    c.root = root;
    return c;
  }
};

// The pattern reads a node as a * inner + b and composes each unwrapped step into the a and b
// passed in, which therefore have to start at 1 and 0.
TEST(FloatAffinePatternsTest, AffineDecomposition) {
  AffineGraph g;
  const AffinePattern ofX(g.is(g.x, 1));
  {
    SCOPED_TRACE("a product with constant part 0");
    // This is 0 * x, which no longer depends on x, so it must not count as a multiple of x.
    const PNode zero = g.add(kind::kProduct, {g.x}, {}, 0);
    PMatcherContext c = g.context(zero);
    EXPECT_FALSE(ofX.match(zero, c));
  }
  {
    SCOPED_TRACE("a two-operand sum is never unwrapped");
    // Here the 3 is an operand, not the constant part of the sum. The failed match has to leave a,
    // b and the slot as they were.
    const PNode sum = g.add(kind::kSum, {g.x, g.constant(3)}, {}, 0);
    PMatcherContext c = g.context(sum);
    double a = 1, b = 0;
    EXPECT_FALSE(ofX.matchAffine(sum, c, a, b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(c.isBound(1));
  }
  {
    SCOPED_TRACE("steps compose");
    const double k = 2.5;
    // The nodes stand for 2x, then 2x + 4, then -3(2x + 4) + 2.5, which multiplies out to -6x -
    // 9.5. The last offset is k - 12 = -9.5.
    const PNode product = g.add(kind::kProduct, {g.x}, {}, 2);
    const PNode sum = g.add(kind::kSum, {product}, {}, 4);
    const PNode scaled = g.add(kind::kScalarSum, {sum}, {-3}, k);
    PMatcherContext c = g.context(sum);
    double a = 1, b = 0;
    ASSERT_TRUE(ofX.matchAffine(sum, c, a, b));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    // Context, factor and offset are all reset, otherwise the second match would build on the
    // results of the first.
    c = g.context(scaled);
    a = 1;
    b = 0;
    ASSERT_TRUE(ofX.matchAffine(scaled, c, a, b));
    EXPECT_EQ(a, -6);
    EXPECT_EQ(b, k - 12);
    EXPECT_EQ(c.capture(1), g.x);
  }
  {
    SCOPED_TRACE("the inner pattern at the node itself stops the unwrapping");
    const PNode sum = g.add(kind::kSum, {g.x}, {}, 4);
    // The inner pattern is tried on the node before any unwrapping: the sum itself is captured,
    // and its constant part 4 does not go into b.
    const AffinePattern ofSum(g.is(sum, 1));
    PMatcherContext c = g.context(sum);
    double a = 1, b = 0;
    ASSERT_TRUE(ofSum.matchAffine(sum, c, a, b));
    EXPECT_EQ(b, 0);
  }
}

// A match means the comparison can be read as x >= y + k with one common factor on both sides,
// whatever the side or sign it is written with.
TEST(FloatAffinePatternsTest, LargerComparisons) {
  struct Case {
    const char* name;
    // The lambdas capture nothing and so convert to plain function pointers; each receives the
    // graph made for its own case.
    PNode (*build)(AffineGraph&);
    bool matches;
  };
  const std::vector<Case> cases = {
      {"2x >= 2y + 6",
       [](AffineGraph& g) {
         // Both sides carry the factor 2, so this reads as x >= y + 3.
         return g.add(kind::kGeq, {g.add(kind::kProduct, {g.x}, {}, 2),
                                   g.add(kind::kScalarSum, {g.y}, {2}, 6)});
       },
       true},
      {"2x >= 3y",
       [](AffineGraph& g) {
         // The factors 2 and 3 differ, so no constant k turns this into x >= y + k.
         return g.add(kind::kGeq, {g.add(kind::kProduct, {g.x}, {}, 2), g.add(kind::kProduct, {g.y}, {}, 3)});
       },
       false},
      {"y + 6 <= x", [](AffineGraph& g) { return g.add(kind::kLeq, {g.add(kind::kSum, {g.y}, {}, 6), g.x}); }, true},
      {"x - y >= 3",
       [](AffineGraph& g) { return g.add(kind::kGeq, {g.add(kind::kScalarSum, {g.x, g.y}, {1, -1}), g.constant(3)}); },
       true},
      {"y - x <= -3",
       [](AffineGraph& g) {
         // Negating both sides reverses the comparison and gives x - y >= 3.
         return g.add(kind::kLeq, {g.add(kind::kScalarSum, {g.y, g.x}, {1, -1}), g.constant(-3)});
       },
       true},
      {"3 <= x - y",
       [](AffineGraph& g) { return g.add(kind::kLeq, {g.constant(3), g.add(kind::kScalarSum, {g.x, g.y}, {1, -1})}); },
       true},
      {"x - y <= 3",
       [](AffineGraph& g) { return g.add(kind::kLeq, {g.add(kind::kScalarSum, {g.x, g.y}, {1, -1}), g.constant(3)}); },
       false},
      {"x - y > 3 (strict)",
       [](AffineGraph& g) { return g.add(kind::kGt, {g.add(kind::kScalarSum, {g.x, g.y}, {1, -1}), g.constant(3)}); },
       false},
      {"x >= y + 3 (strict double)",
       [](AffineGraph& g) { return g.add(kind::kDoubleGt, {g.x, g.add(kind::kSum, {g.y}, {}, 3)}); }, false},
      {"x = y + 3", [](AffineGraph& g) { return g.add(kind::kEq, {g.x, g.add(kind::kSum, {g.y}, {}, 3)}); }, false},
      {"x >= y", [](AffineGraph& g) { return g.add(kind::kDoubleGeq, {g.x, g.y}); }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AffineGraph g;
    const PNode root = k.build(g);
    // The larger side is captured in slot 1 and the smaller one in slot 2, also when the
    // comparison is written the other way round.
    const LargerAffinePattern larger(g.is(g.x, 1), g.is(g.y, 2));
    PMatcherContext c = g.context(root);
    EXPECT_EQ(larger.match(root, c), k.matches);
    if (k.matches) {
      EXPECT_EQ(c.capture(1), g.x);
      EXPECT_EQ(c.capture(2), g.y);
    } else {
      // A refused comparison must leave no capture behind, even for 2x >= 3y, where each side
      // taken alone fits its pattern.
      EXPECT_FALSE(c.isBound(1));
      EXPECT_FALSE(c.isBound(2));
    }
  }
}

TEST(FloatAffinePatternsTest, NeitherSideIsAConstant) {
  AffineGraph g;
  // Any node would do as the larger side, but a constant never does.
  const PAndPattern anything(PTrueFilter(), PSubMatchFilter(1));
  const LargerAffinePattern larger(anything, g.is(g.y, 2));
  // 5 >= y + 1 has the right shape and the first pattern accepts any node, so the refusal comes
  // from the larger pattern itself. The same comparison with x in place of 5 matches below.
  const PNode root = g.add(kind::kGeq, {g.constant(5), g.add(kind::kSum, {g.y}, {}, 1)});
  PMatcherContext c = g.context(root);
  EXPECT_FALSE(larger.match(root, c));
  const PNode decision = g.add(kind::kGeq, {g.x, g.add(kind::kSum, {g.y}, {}, 1)});
  c = g.context(decision);
  EXPECT_TRUE(larger.match(decision, c));
  EXPECT_EQ(c.capture(1), g.x);
}

TEST(FloatAffinePatternsTest, DifferenceOrientation) {
  AffineGraph g;
  // The node stands for 2x - 2y + 1: opposite coefficients of equal size and a constant part.
  const PNode diff = g.add(kind::kScalarSum, {g.x, g.y}, {2, -2}, 1);
  const AffinePattern x(g.is(g.x, 1));
  const AffinePattern y(g.is(g.y, 2));
  // For this difference, with x positive and y negative, orientations 0 and 2 accept the patterns
  // in the order given, while 1 and 3 refuse them.
  for (const std::int32_t orientation : {0, 1, 2, 3}) {
    SCOPED_TRACE(orientation);
    PMatcherContext c = g.context(diff);
    double a = 0;
    const bool ok = DiffPattern(x, y, orientation).matchDifference(diff, c, a);
    EXPECT_EQ(ok, orientation == 0 || orientation == 2);
    if (ok) {
      // The result is the common factor 2, without the constant part; floatDifferenceOf below
      // returns both, 2 and 1.
      EXPECT_EQ(a, 2);
    }
  }
  double a = 1, b = 0;
  ASSERT_TRUE(floatDifferenceOf(diff, g.x, g.y, a, b));
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
}

// Sets S and T over a start and an end function (lookups in constant
// arrays), max(S, start), min(S, end) and max(T, start).
struct OverlapGraph : Graph {
  // Declaration order matters: the sets and both functions have to exist before the max and min
  // nodes that take them as operands.
  PNode s = add(kind::kSet, {});
  PNode t = add(kind::kSet, {});
  PNode start = lookup();
  PNode end = lookup();
  PNode maxS = add(kind::kFunMax, {s, start});
  PNode minS = add(kind::kFunMin, {s, end});
  PNode maxT = add(kind::kFunMax, {t, start});

  // Builds the function i -> table[i]. Each call makes its own table and argument, so start and
  // end are distinct nodes.
  PNode lookup() {
    const PNode table = add(kind::kConstArray, {});
    const PNode arg = add(kind::kFunArg, {});
    return add(kind::kFunction, {arg, add(kind::kAt, {table, arg})});
  }
  // The smallest end minus the largest start is the stretch that all elements of the collection
  // share. With starts 1 and 3 and ends 6 and 8 it is 6 - 3 = 3.
  PNode gap(PNode min, PNode max, double k = 0) { return add(kind::kScalarSum, {min, max}, {1, -1}, k); }
  // The negated gap when k is 0, so an upper bound on a span is a lower bound on the shared
  // stretch.
  PNode span(PNode max, PNode min, double k = 0) { return add(kind::kScalarSum, {max, min}, {1, -1}, k); }
  PNode count(PNode c) { return add(kind::kCount, {c}); }
  void constrain(PNode n) { dag.addConstraint(n); }
};

// Writes each record as its collection and minimal overlap, such as "(S 2)". A different
// collection shows as "?" and an unexpected function or min node adds "odd", so a wrong record
// cannot look like the expected one. The max node is left to RecordNamesItsNodes.
std::string text(const OverlapGraph& g, const std::vector<OverlapConstraint>& found) {
  std::ostringstream os;
  for (const OverlapConstraint& r : found) {
    const bool usual = r.startFunction == static_cast<std::int32_t>(g.start.index) &&
                       r.endFunction == static_cast<std::int32_t>(g.end.index) &&
                       r.minNode == static_cast<std::int32_t>(g.minS.index);
    os << "(" << (r.collection == static_cast<std::int32_t>(g.s.index) ? "S" : "?") << (usual ? "" : " odd") << " "
       << r.minOverlap << ")";
  }
  return os.str();
}

TEST(OverlapConstraintsTest, ComparisonForms) {
  struct Case {
    const char* name;
    void (*build)(OverlapGraph&);
    std::string expected;
  };
  // Each accepted form reduces to min - max >= m, and m is the number expected. An upper bound, a
  // strict comparison, or a min and a max over different collections gives no record.
  const std::vector<Case> cases = {
      {"min - max >= 2", [](OverlapGraph& g) { g.constrain(g.add(kind::kGeq, {g.gap(g.minS, g.maxS), g.constant(2)})); },
       "(S 2)"},
      {"min >= max + 3",
       [](OverlapGraph& g) { g.constrain(g.add(kind::kGeq, {g.minS, g.add(kind::kSum, {g.maxS}, {}, 3)})); }, "(S 3)"},
      {"2 min >= 2 max + 6",
       [](OverlapGraph& g) {
         // Dividing 2 min >= 2 max + 6 by the common factor gives min >= max + 3.
         g.constrain(g.add(kind::kGeq, {g.add(kind::kProduct, {g.minS}, {}, 2),
                                        g.add(kind::kSum, {g.add(kind::kProduct, {g.maxS}, {}, 2)}, {}, 6)}));
       },
       "(S 3)"},
      {"2 <= min - max", [](OverlapGraph& g) { g.constrain(g.add(kind::kLeq, {g.constant(2), g.gap(g.minS, g.maxS)})); },
       "(S 2)"},
      {"min - max + 0.5 >= 2.5 as doubles",
       [](OverlapGraph& g) {
         // The constant part moves to the other side: 2.5 - 0.5 = 2.
         g.constrain(g.add(kind::kDoubleGeq, {g.gap(g.minS, g.maxS, 0.5), g.dag.addFloatConstant(2.5)}));
       },
       "(S 2)"},
      {"min - max <= 2 bounds from above",
       [](OverlapGraph& g) { g.constrain(g.add(kind::kLeq, {g.gap(g.minS, g.maxS), g.constant(2)})); }, ""},
      {"min - max > 2 is strict",
       [](OverlapGraph& g) { g.constrain(g.add(kind::kGt, {g.gap(g.minS, g.maxS), g.constant(2)})); }, ""},
      {"not a constraint", [](OverlapGraph& g) { g.add(kind::kGeq, {g.gap(g.minS, g.maxS), g.constant(2)}); }, ""},
      {"max over another collection",
       [](OverlapGraph& g) { g.constrain(g.add(kind::kGeq, {g.gap(g.minS, g.maxT), g.constant(2)})); }, ""},
      {"if(count >= 1, max - min + 1, 0) <= 5",
       [](OverlapGraph& g) {
         // count >= 1 says that the set is not empty, the case in which its min and max mean
         // something; the else-branch 0 covers the empty set.
         const PNode guard = g.add(kind::kGeq, {g.count(g.s), g.constant(1)});
         const PNode branch = g.add(kind::kIf, {guard, g.span(g.maxS, g.minS, 1), g.constant(0)});
         // max - min + 1 <= 5 turns into min - max >= 1 - 5 = -4. A negative minimum is a valid
         // result: the shared stretch may be missing by up to 4.
         g.constrain(g.add(kind::kLeq, {branch, g.constant(5)}));
       },
       "(S -4)"},
      {"if(count >= 2, max - min + 1, 0) <= 5 tests no emptiness",
       [](OverlapGraph& g) {
         // This guard also sends a set of one element to the else-branch, so it is no test for
         // emptiness and the form is refused.
         const PNode guard = g.add(kind::kGeq, {g.count(g.s), g.constant(2)});
         const PNode branch = g.add(kind::kIf, {guard, g.span(g.maxS, g.minS, 1), g.constant(0)});
         g.constrain(g.add(kind::kLeq, {branch, g.constant(5)}));
       },
       ""},
      {"if(and(0 < count), min - max + 1, 0) >= 3",
       [](OverlapGraph& g) {
         // 0 < count is the same test as count >= 1 for an integer count, here wrapped in a
         // conjunction with a single operand.
         const PNode guard = g.add(kind::kAnd, {g.add(kind::kLt, {g.constant(0), g.count(g.s)})});
         const PNode branch = g.add(kind::kIf, {guard, g.gap(g.minS, g.maxS, 1), g.constant(0)});
         // min - max + 1 >= 3 leaves a minimal overlap of 3 - 1 = 2.
         g.constrain(g.add(kind::kGeq, {branch, g.constant(3)}));
       },
       "(S 2)"},
      {"if(count != 0, min >= max + 3, 1) reads its then-branch",
       [](OverlapGraph& g) {
         const PNode guard = g.add(kind::kNeq, {g.count(g.s), g.constant(0)});
         // Here the whole comparison sits inside the then-branch, and the else-branch 1 makes the
         // constraint hold for an empty set.
         const PNode cmp = g.add(kind::kGeq, {g.minS, g.add(kind::kSum, {g.maxS}, {}, 3)});
         g.constrain(g.add(kind::kIf, {guard, cmp, g.constant(1)}));
       },
       "(S 3)"},
      {"two constraints in node order",
       [](OverlapGraph& g) {
         // Both constraints bear on the same min and max nodes, yet each keeps its own record; the
         // weaker 2 is not absorbed by the 5.
         g.constrain(g.add(kind::kGeq, {g.gap(g.minS, g.maxS), g.constant(2)}));
         g.constrain(g.add(kind::kGeq, {g.gap(g.minS, g.maxS), g.constant(5)}));
       },
       "(S 2)(S 5)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new graph for each case keeps one case's constraints out of the next detection.
    OverlapGraph g;
    k.build(g);
    EXPECT_EQ(text(g, detectOverlapConstraints(g.dag)), k.expected);
  }
}

TEST(OverlapConstraintsTest, RecordNamesItsNodes) {
  OverlapGraph g;
  g.constrain(g.add(kind::kGeq, {g.gap(g.minS, g.maxS), g.constant(2)}));
  const std::vector<OverlapConstraint> found = detectOverlapConstraints(g.dag);
  // Asserted rather than expected, because found[0] is read right after.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].collection, static_cast<std::int32_t>(g.s.index));
  EXPECT_EQ(found[0].startFunction, static_cast<std::int32_t>(g.start.index));
  EXPECT_EQ(found[0].endFunction, static_cast<std::int32_t>(g.end.index));
  EXPECT_EQ(found[0].maxNode, static_cast<std::int32_t>(g.maxS.index));
  EXPECT_EQ(found[0].minNode, static_cast<std::int32_t>(g.minS.index));
}

}  // namespace vorlan::overlap_constraints_test
