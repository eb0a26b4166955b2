/*
 * Builds small graphs by hand, runs the relation rule sets over them and compares the relations
 * found, written as text, with the expected text. The expected strings name nodes by creation
 * index, so the order in which a case creates its nodes is part of its meaning. The remaining
 * tests skip the matcher: they call the operand order and non-constant patterns directly, and they
 * check largerAffineOffset, which derives a k with y + k <= x from a comparison or from a node's
 * bounds, first on chosen cases and then against brute-force enumeration.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "presolve/RelationGraph.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/patterns/RelationRules.h"

namespace vorlan {
namespace relation_rules_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// 1.5 · 2^62: fits in int64, but twice it does not.
constexpr std::int64_t kBig = (std::int64_t{1} << 62) + (std::int64_t{1} << 61);

// Integer or boolean scalars: the operands between which value relations
// are drawn.
PPatternPtr scalarIntPattern() {
  // Both conditions apply to the same node. A float scalar fails the second one, which is why the
  // cases with float operands expect no relation.
  return copyPattern(
      PAndPattern(PValueTypePattern({NodeValueType::Scalar}), PSubValueTypePattern({subvalue::kBool, subvalue::kInt})));
}

// The first node a case adds is #2, because x and y take the first two indices. Operands exist
// before the node that uses them, so in count(list) the list is #2 and the count #3.
struct Graph {
  PDag dag;
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);  // #0
  PNode y = dag.addNode(kind::kInteger, subvalue::kInt);  // #1

  // Operands are attached in list order. The value is the node's constant part: sum({x}, 5) stands
  // for x + 5, and a max with value 5 is at least 5.
  PNode add(NodeKind t, SubValueType s, std::initializer_list<PNode> ops, double value = 0) {
    PNode n = dag.addNode(t, s);
    for (PNode o : ops) n.addOperand(o);
    dag.setValue(n.index, value);
    return n;
  }
  // The bounds are stored as given; some cases pass lo > hi, such as [1, -1], to make an empty
  // domain.
  PNode integer(double lo, double hi) {
    PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
    n.setBounds({lo, hi});
    return n;
  }
  // Terms are written coefficient first, as in a formula: scalar(-2, {{1, y}}) is 1·y - 2.
  PNode scalar(double value, std::initializer_list<std::pair<std::int64_t, PNode>> terms) {
    PNode n = dag.addNode(kind::kScalarSum, subvalue::kInt);
    for (const auto& [k, o] : terms) n.addOperandWithIntCoefficient(o, k);
    dag.setValue(n.index, value);
    return n;
  }
  PNode compare(NodeKind t, PNode l, PNode r) { return add(t, subvalue::kBool, {l, r}); }
  // A comparison or other boolean that holds as a constraint.
  PNode constraint(PNode n) {
    // Registers the node as a constraint without touching its bounds, unlike fixedToOne, which
    // only sets bounds and the failable flag.
    dag.addConstraint(n);
    return n;
  }
  // True by its bounds; not failable unless asked.
  PNode fixedToOne(PNode n, bool failable) {
    n.setBounds({1, 1});
    // The flag matters to the equality rule, which ignores an eq fixed to 1 while it is failable;
    // the order rule for x >= y accepts the fixed node either way.
    n.setFailable(failable);
    return n;
  }
};

using RuleSet = void (*)(const RelationRuleTarget&, const PPatternPtr&);

// "V#i" or "SIZE#i".
std::string termText(const RelationTerm& t) {
  return (t.kind == RelationTerm::kSize ? "SIZE#" : "V#") + std::to_string(t.node.index);
}

// Every relation, in vector order: inequalities, equalities, lower and
// upper bounds, joined by "; ".
std::string describe(const RelationGraph& g) {
  // A difference reads as first + offset, operator, second, so "V#1 + 1 <= V#0" means y + 1 <= x,
  // and a negative offset prints as "+ -3". Inequalities come first whichever rule set ran first:
  // in the x + 3 <= y case the equality set is registered first, yet its relation is printed last.
  std::ostringstream out;
  const char* separator = "";
  const auto difference = [&](const DifferenceRelation& r, const char* op) {
    // The operator printed comes from the vector the relation sits in, not from r.op; runCases
    // compares r.op separately.
    out << separator << termText(r.first) << " + " << r.offset << op << termText(r.second);
    separator = "; ";
  };
  const auto bound = [&](const BoundRelation& r, const char* op) {
    out << separator << termText(r.term) << op << r.value;
    separator = "; ";
  };
  for (const DifferenceRelation& r : g.inequalities) difference(r, " <= ");
  for (const DifferenceRelation& r : g.equalities) difference(r, " == ");
  for (const BoundRelation& r : g.lowerBounds) bound(r, " >= ");
  for (const BoundRelation& r : g.upperBounds) bound(r, " <= ");
  // These relations are not printed, so the text would hide one if a rule ever produced it.
  EXPECT_TRUE(g.equalBounds.empty());
  return out.str();
}

// A row lists the rule sets to register, a function that fills a fresh graph, and the expected
// describe text, where an empty string means that no relation may be found.
struct RuleCase {
  const char* what;
  std::vector<RuleSet> sets;
  std::function<void(Graph&)> build;
  const char* relations;
};

// The order of steps matters: the graph is complete before the matcher is created over it, the
// rules are registered before matchAll, and the relations are read only afterwards. Each case gets
// its own graph, so indices start again at 0.
void runCases(const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    Graph g;
    c.build(g);
    RelationGraph relations;
    PMatcher matcher(g.dag);
    for (RuleSet set : c.sets) set({matcher, relations}, scalarIntPattern());
    matcher.matchAll();
    EXPECT_EQ(describe(relations), c.relations) << c.what;
    // A relation stored in the right vector with the wrong operator would pass the text
    // comparison, so these loops compare the operator itself.
    for (const auto& r : relations.inequalities) EXPECT_EQ(r.op, DifferenceRelation::kLessEq) << c.what;
    for (const auto& r : relations.equalities) EXPECT_EQ(r.op, DifferenceRelation::kEqual) << c.what;
    for (const auto& r : relations.lowerBounds) EXPECT_EQ(r.op, BoundRelation::kAtLeast) << c.what;
    for (const auto& r : relations.upperBounds) EXPECT_EQ(r.op, BoundRelation::kAtMost) << c.what;
  }
}

const RuleSet kEquality = addEqualityRelationRules;
const RuleSet kSize = addSizeRelationRules;
const RuleSet kOrder = addOrderRelationRules;
const RuleSet kSet = addSetRelationRules;

TEST(RelationRulesTest, EqualityRules) {
  // A relation may be drawn from an eq only if it must hold: as a constraint, or fixed to 1 and
  // not failable. Sums with one operand need no such condition, since the node equals its operand
  // plus the constant part.
  runCases({
      {"eq(x, y) as a constraint",
       {kEquality},
       [](Graph& g) { g.constraint(g.compare(kind::kEq, g.x, g.y)); },
       "V#0 + 0 == V#1"},
      {"eq(x, x) as a constraint", {kEquality}, [](Graph& g) { g.constraint(g.compare(kind::kEq, g.x, g.x)); }, ""},
      {"eq between a float and an integer",
       {kEquality},
       [](Graph& g) {
         // The float is created inside the case and becomes #2; it fails the integer operand
         // pattern, so the constraint gives nothing although x qualifies.
         const PNode f = g.dag.addNode(kind::kFloat, subvalue::kFloat);
         g.constraint(g.compare(kind::kEq, f, g.x));
       },
       ""},
      // The model reads a double equality within 2e-6 max(1, |x|, |y|):
      // below 1 over integers the equality is exact, far from 0 the
      // window's whole units (4e-6 of the reach, twice for the test's
      // rounding) bound the difference, and over unbounded operands
      // nothing follows.
      {"double_eq fixed to 1, not failable",
       {kEquality},
       [](Graph& g) {
         // With a reach of 1000 the window is 4e-6 · 1000 = 0.004, less than one whole unit, so
         // two integers that pass the test must be equal.
         g.x.setBounds({0, 1000});
         g.y.setBounds({0, 1000});
         g.fixedToOne(g.compare(kind::kDoubleEq, g.y, g.x), false);
       },
       "V#1 + 0 == V#0"},
      {"double_eq fixed to 1 over integers near 2^31",
       {kEquality},
       [](Graph& g) {
         // The reach is 2147483652, and 4e-6 of it is about 8589.93, of which 8589 whole units
         // count. Neither side may exceed the other by more than that, hence two inequalities and
         // no equality.
         g.x.setBounds({2147483651, 2147483652});
         g.y.setBounds({2147483648, 2147483649});
         g.fixedToOne(g.compare(kind::kDoubleEq, g.y, g.x), false);
       },
       "V#1 + -8589 <= V#0; V#0 + -8589 <= V#1"},
      {"double_eq fixed to 1 over unbounded integers",
       {kEquality},
       [](Graph& g) { g.fixedToOne(g.compare(kind::kDoubleEq, g.y, g.x), false); },
       ""},
      {"eq fixed to 1 but failable",
       {kEquality},
       [](Graph& g) { g.fixedToOne(g.compare(kind::kEq, g.x, g.y), true); },
       ""},
      {"eq merely possible", {kEquality}, [](Graph& g) { g.compare(kind::kEq, g.x, g.y); }, ""},
      {"sum(x) + 5", {kEquality}, [](Graph& g) { g.add(kind::kSum, subvalue::kInt, {g.x}, 5); }, "V#0 + 5 == V#2"},
      {"scalar_sum 1·y - 2",
       {kEquality},
       [](Graph& g) {
         g.scalar(-2, {{1, g.y}});
       },
       "V#1 + -2 == V#2"},
      {"scalar_sum 2·x",
       {kEquality},
       [](Graph& g) {
         // A relation has no room for a coefficient, so 2·x yields nothing while the coefficient 1
         // above does.
         g.scalar(0, {{2, g.x}});
       },
       ""},
      {"sum(x, y)",
       {kEquality},
       [](Graph& g) {
         // Three values are involved here, and a relation links just two terms.
         g.add(kind::kSum, subvalue::kInt, {g.x, g.y}, 0);
       },
       ""},
      {"float sum(x)", {kEquality}, [](Graph& g) { g.add(kind::kSum, subvalue::kFloat, {g.x}, 1); }, ""},
  });
}

TEST(RelationRulesTest, SizeRules) {
  runCases({
      {"count of a list",
       {kSize},
       [](Graph& g) { g.add(kind::kCount, subvalue::kInt, {g.add(kind::kList, subvalue::kInt, {})}); },
       "V#3 + 0 == SIZE#2"},
      {"length of an interval",
       {kSize},
       [](Graph& g) { g.add(kind::kLength, subvalue::kInt, {g.add(kind::kInterval, subvalue::kInt, {})}); },
       "V#3 + 0 == SIZE#2"},
      {"count with two operands",
       {kSize},
       [](Graph& g) {
         // The size rule applies to a count with a single operand; the additional x must switch it
         // off.
         g.add(kind::kCount, subvalue::kInt, {g.add(kind::kList, subvalue::kInt, {}), g.x});
       },
       ""},
      {"sort keeps the size",
       {kSize},
       [](Graph& g) {
         // Here two operands are required: the list is #2, the sort #3, and the one-operand sort
         // further down gives nothing.
         g.add(kind::kSort, subvalue::kInt, {g.add(kind::kList, subvalue::kInt, {}), g.x});
       },
       "SIZE#3 + 0 == SIZE#2"},
      {"fun_array keeps the size",
       {kSize},
       [](Graph& g) {
         g.add(kind::kFunArray, subvalue::kInt, {g.add(kind::kList, subvalue::kInt, {}), g.x});
       },
       "SIZE#3 + 0 == SIZE#2"},
      {"sort with one operand",
       {kSize},
       [](Graph& g) { g.add(kind::kSort, subvalue::kInt, {g.add(kind::kList, subvalue::kInt, {})}); },
       ""},
      {"range(3, b), b >= 3: size and lower bound on it",
       {kSize, kSet},
       [](Graph& g) {
         // Braced lists evaluate left to right, so the constant is #2, b is #3 and the range #4.
         // As b is at least 3, b - 3 is never negative and equals the size: b = 10 gives 7.
         g.add(kind::kRange, subvalue::kInt, {g.dag.addIntConstant(3), g.integer(3, 10)});
       },
       "V#3 + -3 <= SIZE#4; V#3 + -3 == SIZE#4"},
      {"range(3, b), b may be below 3: only the lower bound",
       {kSize, kSet},
       [](Graph& g) {
         // At b = 0 the difference b - 3 is -3, which no size can equal. The inequality b - 3 <=
         // size still holds there, so it is kept and the equality dropped.
         g.add(kind::kRange, subvalue::kInt, {g.dag.addIntConstant(3), g.integer(0, 10)});
       },
       "V#3 + -3 <= SIZE#4"},
      {"range(x, b), x not fixed",
       {kSize, kSet},
       [](Graph& g) {
         // The offset has to be a constant, and an x that can vary supplies none.
         g.add(kind::kRange, subvalue::kInt, {g.x, g.integer(0, 10)});
       },
       ""},
  });
}

TEST(RelationRulesTest, OrderRules) {
  runCases({
      {"max(x, y) with constant part 5",
       {kOrder},
       [](Graph& g) {
         // The constant part acts as one more operand: the max is at least x, at least y and at
         // least 5.
         g.add(kind::kMax, subvalue::kInt, {g.x, g.y}, 5);
       },
       "V#0 + 0 <= V#2; V#1 + 0 <= V#2; V#2 >= 5"},
      {"min(x, y) with constant part 7",
       {kOrder},
       [](Graph& g) {
         g.add(kind::kMin, subvalue::kInt, {g.x, g.y}, 7);
       },
       "V#2 + 0 <= V#0; V#2 + 0 <= V#1; V#2 <= 7"},
      {"max over a float operand",
       {kOrder},
       [](Graph& g) {
         // One float operand disables the whole rule, including the bound from the constant part
         // and the relation with x.
         g.add(kind::kMax, subvalue::kInt, {g.x, g.dag.addNode(kind::kFloat, subvalue::kFloat)}, 5);
       },
       ""},
      {"contains(range(a, b), x) as a constraint",
       {kOrder},
       [](Graph& g) {
         // The range excludes its end: the element, #3, is at least the start x and at most y - 1,
         // which is written as #3 + 1 <= y.
         const PNode r = g.add(kind::kRange, subvalue::kInt, {g.x, g.y});
         g.constraint(g.add(kind::kContains, subvalue::kBool, {r, g.integer(0, 9)}));
       },
       "V#0 + 0 <= V#3; V#3 + 1 <= V#1"},
      {"contains(range(a, b), x) fixed to 1, not failable",
       {kOrder},
       [](Graph& g) {
         const PNode r = g.add(kind::kRange, subvalue::kInt, {g.x, g.y});
         g.fixedToOne(g.add(kind::kContains, subvalue::kBool, {r, g.integer(0, 9)}), false);
       },
       "V#0 + 0 <= V#3; V#3 + 1 <= V#1"},
      {"contains(range(a, b), x) merely possible",
       {kOrder},
       [](Graph& g) {
         // Without a constraint or a fixed value the element may lie outside the range, so nothing
         // follows.
         const PNode r = g.add(kind::kRange, subvalue::kInt, {g.x, g.y});
         g.add(kind::kContains, subvalue::kBool, {r, g.integer(0, 9)});
       },
       ""},
      {"interval_contains(range(a, b), range(c, d)) as a constraint",
       {kOrder},
       [](Graph& g) {
         // The outer range is #2 and the inner ends are #3 and #4, which form the chain outer
         // start <= inner start <= inner end <= outer end. No + 1 appears, because both ends are
         // exclusive.
         const PNode outer = g.add(kind::kRange, subvalue::kInt, {g.x, g.y});
         const PNode inner = g.add(kind::kRange, subvalue::kInt, {g.integer(0, 9), g.integer(0, 9)});
         g.constraint(g.add(kind::kIntervalContains, subvalue::kBool, {outer, inner}));
       },
       "V#0 + 0 <= V#3; V#3 + 0 <= V#4; V#4 + 0 <= V#1"},
      {"x > y as a constraint",
       {kOrder},
       [](Graph& g) { g.constraint(g.compare(kind::kGt, g.x, g.y)); },
       "V#1 + 1 <= V#0"},
      {"x >= y fixed to 1 even though failable",
       {kOrder},
       [](Graph& g) { g.fixedToOne(g.compare(kind::kGeq, g.x, g.y), true); },
       "V#1 + 0 <= V#0"},
      {"x > y merely possible", {kOrder}, [](Graph& g) { g.compare(kind::kGt, g.x, g.y); }, ""},
      // The comparison relates y to the sum node, the sum rule the sum to x.
      {"x + 3 <= y as a constraint",
       {kEquality, kOrder},
       [](Graph& g) { g.constraint(g.compare(kind::kLeq, g.add(kind::kSum, subvalue::kInt, {g.x}, 3), g.y)); },
       "V#2 + 0 <= V#1; V#0 + 3 == V#2"},
      {"x - y >= 2 as a constraint",
       {kOrder},
       [](Graph& g) {
         // The arguments of compare may be evaluated in either order, but the expected text names
         // only x and y, whose indices are fixed.
         g.constraint(g.compare(kind::kGeq, g.scalar(0, {{1, g.x}, {-1, g.y}}), g.dag.addIntConstant(2)));
       },
       "V#1 + 2 <= V#0"},
      {"x - y + 1.5·2^62 >= -1.5·2^62: the difference constant saturates",
       {kOrder},
       [](Graph& g) {
         // kBig has two significant bits, so the trip through double is exact. Moving it to the
         // other side asks for -3·2^62, below the int64 minimum of -2·2^62, so no usable offset
         // exists.
         const PNode diff = g.scalar(static_cast<double>(kBig), {{1, g.x}, {-1, g.y}});
         g.constraint(g.compare(kind::kGeq, diff, g.dag.addIntConstant(-kBig)));
       },
       ""},
      {"a float decision compared with y",
       {kOrder},
       [](Graph& g) { g.constraint(g.compare(kind::kDoubleGt, g.dag.addNode(kind::kFloat, subvalue::kFloat), g.y)); },
       ""},
  });
}

TEST(RelationRulesTest, SetRules) {
  runCases({
      {"distinct of a list",
       {kSet},
       [](Graph& g) {
         // Dropping duplicates can only shrink the list, so the distinct node #3 is bounded by #2,
         // with no equality.
         g.add(kind::kDistinct, subvalue::kInt, {g.add(kind::kList, subvalue::kInt, {}), g.x});
       },
       "SIZE#3 + 0 <= SIZE#2"},
      {"intersection of two sets",
       {kSet},
       [](Graph& g) {
         // An intersection is contained in each operand, which gives one inequality per set; the
         // union below reverses the direction.
         g.add(kind::kIntersection, subvalue::kInt,
               {g.add(kind::kSet, subvalue::kInt, {}), g.add(kind::kSet, subvalue::kInt, {})});
       },
       "SIZE#4 + 0 <= SIZE#2; SIZE#4 + 0 <= SIZE#3"},
      {"union of two sets",
       {kSet},
       [](Graph& g) {
         g.add(kind::kUnion, subvalue::kInt,
               {g.add(kind::kSet, subvalue::kInt, {}), g.add(kind::kSet, subvalue::kInt, {})});
       },
       "SIZE#2 + 0 <= SIZE#4; SIZE#3 + 0 <= SIZE#4"},
      {"hull of one interval",
       {kSet},
       [](Graph& g) { g.add(kind::kHull, subvalue::kInt, {g.add(kind::kInterval, subvalue::kInt, {})}); },
       "SIZE#2 + 0 <= SIZE#3"},
      {"union of the same set twice",
       {kSet},
       [](Graph& g) {
         // The relation is expected once per operand position, so a repeated operand repeats it.
         const PNode s = g.add(kind::kSet, subvalue::kInt, {});
         g.add(kind::kUnion, subvalue::kInt, {s, s});
       },
       "SIZE#2 + 0 <= SIZE#3; SIZE#2 + 0 <= SIZE#3"},
  });
}

TEST(RelationRulesTest, OperandOrderAndNonConstantPatterns) {
  struct Case {
    const char* what;
    std::function<PNode(Graph&)> build;
    bool ordered;
    bool notConstant;
  };
  // Creates the two operands left to right with the given bounds; lo > hi makes that operand
  // empty.
  const auto range = [](Graph& g, double lo0, double hi0, double lo1, double hi1) {
    return g.add(kind::kRange, subvalue::kInt, {g.integer(lo0, hi0), g.integer(lo1, hi1)});
  };
  // Operands are ordered when the first upper bound is at most the second lower bound, so touching
  // at 3 is enough while 4 against 3 is not. The empty first operand [1, -1] would pass that
  // comparison, as -1 <= 3, and must still be refused.
  const Case cases[] = {
      {"[0, 3] before [3, 9]", [&](Graph& g) { return range(g, 0, 3, 3, 9); }, true, true},
      {"[0, 4] overlaps [3, 9]", [&](Graph& g) { return range(g, 0, 4, 3, 9); }, false, true},
      {"empty first operand", [&](Graph& g) { return range(g, 1, -1, 3, 9); }, false, true},
      {"empty second operand", [&](Graph& g) { return range(g, 0, 3, 1, -1); }, false, true},
      {"one operand", [](Graph& g) { return g.add(kind::kRange, subvalue::kInt, {g.x}); }, false, true},
      {"a constant", [](Graph& g) { return g.dag.addIntConstant(4); }, false, false},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode n = c.build(g);
    PMatcherContext context;
    context.root = n;
    // Match is called without a matcher, so the context root has to be set by hand first.
    EXPECT_EQ(operandsOrderedPattern()->match(n, context), c.ordered) << c.what;
    EXPECT_EQ(notConstantPattern()->match(n, context), c.notConstant) << c.what;
  }
}

TEST(RelationRulesTest, LargerAffineOffsetFindsTheWeakestImpliedOffset) {
  struct Case {
    const char* what;
    std::function<PNode(Graph&)> build;
    bool found;
    std::int64_t k;  // y + k <= x
  };
  // Gives a·x - a·y + c, so a negative coefficient turns the difference round to y - x.
  const auto diff = [](Graph& g, std::int64_t a, double c) { return g.scalar(c, {{a, g.x}, {-a, g.y}}); };
  // Sets bounds on a bare difference instead of comparing it. For x - y the lower bound counts;
  // for y - x the upper one does, so y - x <= -4 gives k = 4. With the empty bounds [1, -1] the
  // lower bound 1 is still used.
  const auto bounded = [](PNode n, double lo, double hi) {
    n.setBounds({lo, hi});
    return n;
  };
  // The offset is the lower bound on x - y, rounded up to a whole number; an upper bound alone
  // gives none.
  const Case cases[] = {
      {"x > y", [](Graph& g) { return g.compare(kind::kGt, g.x, g.y); }, true, 1},
      {"x >= y", [](Graph& g) { return g.compare(kind::kGeq, g.x, g.y); }, true, 0},
      {"y < x", [](Graph& g) { return g.compare(kind::kLt, g.y, g.x); }, true, 1},
      {"x <= y", [](Graph& g) { return g.compare(kind::kLeq, g.x, g.y); }, false, 0},
      {"2x + 7 >= 2y",
       [](Graph& g) {
         // 2·(x - y) >= -7 means x - y >= -3.5, and the next whole number up is -3.
         return g.compare(kind::kGeq, g.scalar(7, {{2, g.x}}), g.scalar(0, {{2, g.y}}));
       },
       true, -3},
      {"2x + 7 > 2y",
       [](Graph& g) {
         // Strictness changes nothing here, because -3.5 is not a whole number.
         return g.compare(kind::kGt, g.scalar(7, {{2, g.x}}), g.scalar(0, {{2, g.y}}));
       },
       true, -3},
      {"2x >= 2y + 7",
       [](Graph& g) {
         // 7 / 2 = 3.5 rounds up to 4; rounding towards zero would lose one unit.
         return g.compare(kind::kGeq, g.scalar(0, {{2, g.x}}), g.scalar(7, {{2, g.y}}));
       },
       true, 4},
      {"2x > 2y + 8",
       [](Graph& g) {
         // Over integers, > 8 is >= 9, and 9 / 2 = 4.5 rounds up to 5.
         return g.compare(kind::kGt, g.scalar(0, {{2, g.x}}), g.scalar(8, {{2, g.y}}));
       },
       true, 5},
      {"2y + 1 <= 2x (sides swapped)",
       [](Graph& g) {
         return g.compare(kind::kLeq, g.scalar(1, {{2, g.y}}), g.scalar(0, {{2, g.x}}));
       },
       true, 1},
      {"-x >= -y",
       [](Graph& g) {
         // Dividing by -1 flips the comparison to x <= y, which bounds x - y from above only.
         return g.compare(kind::kGeq, g.scalar(0, {{-1, g.x}}), g.scalar(0, {{-1, g.y}}));
       },
       false, 0},
      {"-x <= -y - 3 (double_leq)",
       [](Graph& g) {
         // Here the flip helps: -x <= -y - 3 becomes x >= y + 3.
         return g.compare(kind::kDoubleLeq, g.scalar(0, {{-1, g.x}}), g.scalar(-3, {{-1, g.y}}));
       },
       true, 3},
      {"2x >= 3y",
       [](Graph& g) {
         // The coefficients differ, so the two sides do not reduce to a multiple of x - y.
         return g.compare(kind::kGeq, g.scalar(0, {{2, g.x}}), g.scalar(0, {{3, g.y}}));
       },
       false, 0},
      {"x - y >= 3", [&](Graph& g) { return g.compare(kind::kGeq, diff(g, 1, 0), g.dag.addIntConstant(3)); }, true, 3},
      {"x - y > 3", [&](Graph& g) { return g.compare(kind::kGt, diff(g, 1, 0), g.dag.addIntConstant(3)); }, true, 4},
      {"3 >= y - x", [&](Graph& g) { return g.compare(kind::kGeq, g.dag.addIntConstant(3), diff(g, -1, 0)); }, true,
       -3},
      {"3 >= x - y", [&](Graph& g) { return g.compare(kind::kGeq, g.dag.addIntConstant(3), diff(g, 1, 0)); }, false, 0},
      {"x - y <= 3", [&](Graph& g) { return g.compare(kind::kLeq, diff(g, 1, 0), g.dag.addIntConstant(3)); }, false, 0},
      {"2x - 2y >= -7 (x - y >= -3, not -2)",
       [&](Graph& g) { return g.compare(kind::kGeq, diff(g, 2, 0), g.dag.addIntConstant(-7)); }, true, -3},
      {"2x - 2y > -7", [&](Graph& g) { return g.compare(kind::kGt, diff(g, 2, 0), g.dag.addIntConstant(-7)); }, true,
       -3},
      {"2x - 2y > -8", [&](Graph& g) { return g.compare(kind::kGt, diff(g, 2, 0), g.dag.addIntConstant(-8)); }, true,
       -3},
      {"-2x + 2y + 1 <= 8 (constant part moves the quotient)",
       [&](Graph& g) { return g.compare(kind::kLeq, diff(g, -2, 1), g.dag.addIntConstant(8)); }, true, -3},
      {"x - y + 1.5·2^62 >= -1.5·2^62 (would wrap to a false offset)",
       [&](Graph& g) {
         // In 64 bits -3·2^62 would wrap to +2^62 and claim that x exceeds y by that much.
         return g.compare(kind::kGeq, diff(g, 1, static_cast<double>(kBig)), g.dag.addIntConstant(-kBig));
       },
       false, 0},
      {"x - y >= +inf",
       [&](Graph& g) { return g.compare(kind::kGeq, diff(g, 1, 0), g.dag.addIntConstant(kIntPlusInfinity)); }, false,
       0},
      {"x - y >= 2 by its bounds [2, 10]", [&](Graph& g) { return bounded(diff(g, 1, 0), 2, 10); }, true, 2},
      {"y - x <= -4 by its bounds", [&](Graph& g) { return bounded(diff(g, -1, 0), -kInf, -4); }, true, 4},
      {"2x - 2y + 1 >= -6 by its bounds", [&](Graph& g) { return bounded(diff(g, 2, 1), -6, kInf); }, true, -3},
      {"x - y without a lower bound", [&](Graph& g) { return bounded(diff(g, 1, 0), -kInf, 5); }, false, 0},
      {"x - y with empty bounds (lower bound 1)", [&](Graph& g) { return bounded(diff(g, 1, 0), 1, -1); }, true, 1},
      {"x - y + 1.5·2^62 >= -1.5·2^62 by its bounds",
       [&](Graph& g) { return bounded(diff(g, 1, static_cast<double>(kBig)), static_cast<double>(-kBig), kInf); },
       false, 0},
      {"abs(x)", [](Graph& g) { return g.add(kind::kAbs, subvalue::kInt, {g.x}); }, false, 0},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode n = c.build(g);
    // A value no case expects. The rows without an offset expect 0, so the call must write k even
    // when it returns false.
    std::int64_t k = 99;
    EXPECT_EQ(largerAffineOffset(n, g.x, g.y, k), c.found) << c.what;
    EXPECT_EQ(k, c.k) << c.what;
  }
}

// Every offset the rule set reports must hold on every assignment of the
// small domains that satisfies the comparison; the best one must be found.
TEST(RelationRulesTest, LargerAffineOffsetAgreesWithEnumeration) {
  const NodeKind kinds[] = {kind::kGeq, kind::kGt, kind::kLeq, kind::kLt};
  for (NodeKind t : kinds) {
    // Both signs are tried, since a negative coefficient flips the comparison; 0 is left out
    // because x and y would cancel.
    for (std::int64_t a : {-3, -2, -1, 1, 2, 3}) {
      // Fifteen consecutive constants reach every remainder for divisors up to 3, on both sides of
      // zero, where rounding mistakes show.
      for (std::int64_t c = -7; c <= 7; ++c) {
        for (std::int64_t v = -5; v <= 5; v += 5) {
          Graph g;
          const PNode n =
              g.compare(t, g.scalar(static_cast<double>(c), {{a, g.x}, {-a, g.y}}), g.dag.addIntConstant(v));
          // Since the coefficients are a and -a, the comparison depends on x and y only through d
          // = x - y, so one loop over d replaces two.
          const auto holds = [&](std::int64_t d) {
            const std::int64_t lhs = a * d + c;
            return t == kind::kGeq ? lhs >= v : t == kind::kGt ? lhs > v : t == kind::kLeq ? lhs <= v : lhs < v;
          };
          // Over d = x - y in [-40, 40]: is d bounded below, and by what?
          std::int64_t least = 41;
          // The threshold (v - c) / a has a magnitude of at most 12, far inside the window, so a
          // comparison that holds at -40 holds for every smaller d as well.
          bool unboundedBelow = holds(-40);
          for (std::int64_t d = -40; d <= 40; ++d) {
            if (holds(d)) least = std::min(least, d);
          }
          std::int64_t k = 0;
          const bool found = largerAffineOffset(n, g.x, g.y, k);
          const std::string instance = std::string(kernelKindName(t)) + "(" + std::to_string(a) + "·(x - y) + " +
                                       std::to_string(c) + ", " + std::to_string(v) + ")";
          if (unboundedBelow || least == 41) {
            // When d is unbounded below, least is -40 and not 41, so this amounts to requiring
            // that no offset was found.
            EXPECT_FALSE(found && least != 41) << instance;
          } else {
            ASSERT_TRUE(found) << instance;
            // Equality checks both directions: a larger k would fail at d = least, and a smaller
            // one would be weaker than necessary. For example, 2·d - 2 >= 5 first holds at d = 4,
            // so k must be 4.
            EXPECT_EQ(k, least) << instance;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlan
