/*
 * Checks how bounds on an interval's start, end and length, written as guarded comparisons in a
 * presolve graph, are read and folded into the condenser's interval variables, and how these then
 * reach the engine. The pattern tests call the helpers on single nodes built with Graph; the
 * condenser tests run SCondenser over a dag and inspect its variables and nodes; the last ones
 * hand the condensed result to SchedulingTranslator. A presence guard narrows the interval's own
 * variable, while a membership guard narrows a separate copy keyed by interval, collection and
 * value. Three randomized tests take both a node and its meaning from RandomComparison and compare
 * the computed ranges with enumeration. The order matters: complete the graph, run the condenser,
 * read its variables, translate last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ActionProgress.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"
#include "presolve/Preprocessor.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/condenser/bounds/SIntervalBounds.h"
#include "scheduling/condenser/precedences/SPresenceGuards.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"
#include "solver/PreprocessingPlan.h"

namespace vorlan {
namespace sinterval_bounds_test {

using Range = Int64Interval;
using Literal = SCondenser::Literal;

// Infinity is symmetric here: kMinusInf is the negation of kPlusInf, and kUndefined (INT64_MIN)
// lies one below kMinusInf. The NaN tests depend on that gap of one.
constexpr std::int64_t kMinusInf = kIntMinusInfinity;
constexpr std::int64_t kPlusInf = kIntPlusInfinity;
constexpr std::int64_t kUndefined = kIntUndefined;

// Prints the stored ends as they are, so an empty range shows up in a failure message as crossed
// ends such as [1, -1].
std::string rangeText(Range r) {
  std::ostringstream out;
  out << "[" << r.lo << ", " << r.hi << "]";
  return out.str();
}

// A presolve graph built by hand.
struct Graph {
  // Every node the helpers return belongs to this dag, so a Graph has to outlive the nodes and the
  // condenser that work on it.
  PDag dag;

  // Operands are appended in list order, and that order carries meaning: it decides which side of
  // a comparison is the constant and which operand of an if is the condition.
  PNode node(NodeKind k, SubValueType sub, const std::vector<PNode>& operands) {
    const PNode n = dag.addNode(k, sub);
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  PNode boolean(NodeKind k, const std::vector<PNode>& operands) { return node(k, subvalue::kBool, operands); }
  // Passing INT64_MIN yields a node whose value is NaN, which the tests for undefined constants
  // make use of.
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  // An interval decision; never absent when `present`.
  PNode interval(bool present) {
    const PNode i = dag.addNode(kind::kInterval, subvalue::kInt);
    // The cast to a reference throws std::bad_cast if the node's domain is of another type, so a
    // wrong kind stops the test instead of being ignored.
    if (present) dynamic_cast<IntervalDomain&>(*i.domain()).requirePresent(i);
    return i;
  }
  // An interval expression (the hull of two fresh decisions).
  PNode intervalExpression(bool present) {
    // Both operands stay optional even for a present expression: the requirement is put on the
    // hull node itself and not on the intervals below it.
    const PNode h = node(kind::kHull, subvalue::kInt, {interval(false), interval(false)});
    if (present) dynamic_cast<IntervalDomain&>(*h.domain()).requirePresent(h);
    return h;
  }
  // An interval decision whose start and end lie in [0, 10].
  PNode windowInterval(bool present) {
    const PNode i = interval(present);
    IntervalDomain& domain = dynamic_cast<IntervalDomain&>(*i.domain());
    // Restricts start and end but not length. The condenser is expected to derive length [0, 10]
    // from these two, and the enumeration tests compare against that.
    domain.restrictStart(i, {0, 10});
    domain.restrictEnd(i, {0, 10});
    return i;
  }
  PNode attribute(NodeKind k, PNode i) { return node(k, subvalue::kInt, {i}); }
  // A one-operand integer sum with constant part c.
  PNode sum1(PNode x, double c) {
    const PNode s = node(kind::kSum, subvalue::kInt, {x});
    // The constant part is held as the value of the sum node, not as an operand, so the sum still
    // has exactly one operand. sum1(x, 4) stands for x + 4.
    dag.setValue(s.index, c);
    return s;
  }
  PNode range(std::int64_t a, std::int64_t b) { return node(kind::kRange, subvalue::kInt, {constant(a), constant(b)}); }
  PNode presence(PNode i) { return boolean(kind::kPresence, {i}); }
  PNode notOf(PNode c) { return boolean(kind::kNot, {c}); }
  PNode collection(NodeKind k, std::int64_t n) {
    const PNode c = dag.addNode(k, subvalue::kInt);
    // The candidate count is stored in two places, the data set and the decision domain, and both
    // must get the same n. The candidates are then 0 to n - 1.
    dynamic_cast<DomainSizeDataSet&>(*c.dataSet()).domainSize = n;
    dynamic_cast<DecisionCollectionDomain&>(*c.domain()).init(n);
    return c;
  }
  PNode contains(PNode s, std::int64_t v) { return boolean(kind::kContains, {s, constant(v)}); }
  // if(c, d, 1)
  PNode ifThen(PNode c, PNode d) { return boolean(kind::kIf, {c, d, constant(1)}); }
  // Tagging is what makes the root something that must hold; an equal but untagged node is treated
  // as a value. Returning n lets a shape be built and tagged in one expression.
  PNode constraint(PNode n) {
    dag.addConstraint(n);
    return n;
  }
};

// A test pattern over whatever x matches: the attribute captured in slot 3.
PAndPattern capturedAny() { return PAndPattern(PTypePattern({kind::kStart, kind::kEnd, kind::kLength}), PSubMatchFilter(3)); }

bool matches(const PPattern& pattern, PNode node, PMatcherContext& context) {
  // The context is wiped before each match so that captures from an earlier attempt cannot satisfy
  // a later check, and the root is set to the very node being matched.
  context = PMatcherContext{};
  context.root = node;
  return pattern.match(node, context);
}

// A random bound comparison over `attribute`: a kind (the double_ forms
// only when `doubleForms`), constants a and b from [lo, hi], a side that may
// be a one-operand sum with constant part k, and the constant written first
// or second; `holds` evaluates it for an attribute value t.
struct RandomComparison {
  NodeKind kind = kind::kEq;
  // The compared constant or, for a contains, the first value of the range.
  std::int64_t a = 0;
  // The end of the range, itself excluded. It is drawn for every kind but matters just for a
  // contains.
  std::int64_t b = 0;
  // Added to the attribute before comparing; 0 when the side is the bare attribute.
  std::int64_t k = 0;
  // Has no effect on a contains, whose range is the first operand in any case.
  bool constantFirst = false;
  PNode node;

  // Builds the node and records the same facts in the fields, so that holds can judge the
  // comparison without looking at the graph. The order of the draws is part of the test data:
  // adding, removing or swapping one changes every later comparison made from the same seed.
  RandomComparison(Graph& g, PNode attribute, std::mt19937& rng, int lo, int hi, bool doubleForms) {
    // The six plain kinds come first and the five double forms after them. The index limits 5 and
    // 10 below rely on this split, so a new kind has to go into the right half and the limits have
    // to follow.
    static const NodeKind kinds[] = {kind::kEq,       kind::kGeq,       kind::kLeq,       kind::kGt,
                                     kind::kLt,       kind::kContains,  kind::kDoubleEq,  kind::kDoubleGeq,
                                     kind::kDoubleLeq, kind::kDoubleGt, kind::kDoubleLt};
    std::uniform_int_distribution<int> pickKind(0, doubleForms ? 10 : 5);
    std::uniform_int_distribution<int> constant(lo, hi);
    std::uniform_int_distribution<int> offset(-3, 3);
    std::uniform_int_distribution<int> coin(0, 1);
    const bool summed = coin(rng) != 0;
    // The offset is drawn only for a sum, so the number of draws varies from one comparison to the
    // next. A sum may also get constant part 0, which covers a sum node that changes nothing.
    k = summed ? offset(rng) : 0;
    const PNode side = summed ? g.sum1(attribute, static_cast<double>(k)) : attribute;
    kind = kinds[pickKind(rng)];
    a = constant(rng);
    b = constant(rng);
    constantFirst = coin(rng) != 0;
    if (kind == kind::kContains) {
      // Nothing forces a below b. With a = 5 and b = 2, or with a = b, the range has no value and
      // the comparison can never hold, which gives the oracles their infeasible cases.
      node = g.boolean(kind, {g.range(a, b), side});
    } else {
      node = constantFirst ? g.boolean(kind, {g.constant(a), side}) : g.boolean(kind, {side, g.constant(a)});
    }
  }

  // Evaluates the comparison in plain integer arithmetic, independently of the pattern code. For a
  // kLeq with the constant first, a = 5 and k = 2, it asks whether 5 <= t + 2, so t = 3 holds and
  // t = 2 does not.
  bool holds(std::int64_t t) const {
    const std::int64_t x = t + k;
    // Written as l op r.
    const std::int64_t l = constantFirst ? a : x;
    const std::int64_t r = constantFirst ? x : a;
    switch (kind) {
      // The range is half-open: with a = 3 and b = 7 the values 3 to 6 pass and 7 fails. The sides
      // l and r play no part here.
      case kind::kContains: return a <= x && x < b;
      case kind::kEq: case kind::kDoubleEq: return l == r;
      case kind::kGeq: case kind::kDoubleGeq: return l >= r;
      case kind::kLeq: case kind::kDoubleLeq: return l <= r;
      case kind::kGt: case kind::kDoubleGt: return l > r;
      // Covers the two kinds left over, kLt and kDoubleLt. A kind added to the table without its
      // own case would silently be judged as "less than".
      default: return l < r;
    }
  }
  std::string text() const { return node.toString() + " with constant part " + std::to_string(k); }
};

// The hull of the values of attribute `attributeKind` over the placements
// [s, e) with 0 <= s <= e <= 10 that satisfy `comparison`; every such
// placement is handed to `feasible`.
Range feasibleHull(NodeKind attributeKind, const RandomComparison& comparison,
                   const std::function<void(std::int64_t, std::int64_t)>& feasible) {
  // Stays empty if no placement satisfies the comparison, and callers read that as "the bound
  // cannot hold".
  Range hull = Range::empty();
  for (std::int64_t s0 = 0; s0 <= 10; ++s0) {
    // Starting the end at s0 keeps the length at 0 or more. The two loops visit 66 placements,
    // including the ten-unit one (0, 10) and the empty ones where start equals end.
    for (std::int64_t e0 = s0; e0 <= 10; ++e0) {
      const std::int64_t t = attributeKind == kind::kStart ? s0 : attributeKind == kind::kEnd ? e0 : e0 - s0;
      if (!comparison.holds(t)) continue;
      // The first feasible value has to replace the empty range outright. Taking the minimum and
      // maximum with the ends of an empty [1, -1] would turn a first value of 7 into [1, 7].
      hull = hull.isEmpty() ? Range{t, t} : Range{std::min(hull.lo, t), std::max(hull.hi, t)};
      // Called once per feasible placement, not once per attribute value: with a bound on the
      // length, (0, 3) and (4, 7) are both reported though both have length 3.
      feasible(s0, e0);
    }
  }
  // Each kind in the table accepts an unbroken run of integers, so the hull has no infeasible
  // value inside it and can be compared with a computed range for equality.
  return hull;
}

NodeKind randomAttribute(std::mt19937& rng) {
  static const NodeKind attributes[] = {kind::kStart, kind::kEnd, kind::kLength};
  // The index limit 2 is the last position of the three-entry table above; the two have to change
  // together.
  return attributes[std::uniform_int_distribution<int>(0, 2)(rng)];
}

// Both ends are included. For an empty range with crossed ends no x can satisfy both conditions,
// so the answer is false.
bool within(Range r, std::int64_t x) { return r.lo <= x && x <= r.hi; }

// Returns a reference into the variable, not a copy. A kind other than start or end falls through
// to the length, so callers must pass one of the three attributes.
Range& selected(SCondenser::IntervalVar& v, NodeKind attributeKind) {
  return attributeKind == kind::kStart ? v.start : attributeKind == kind::kEnd ? v.end : v.length;
}

// --- shiftRange ---

TEST(SBoundPatternsTest, ShiftRangeSaturatesAndKeepsEmpty) {
  struct Case {
    Range r;
    std::int64_t k;
    Range expected;
  };
  // An infinite end stays infinite while the finite one moves: [-inf, 6] shifted by -4 is [-inf,
  // 2]. A finite end that would pass a limit stops there, so [+inf - 2, +inf - 1] plus 5 becomes
  // [+inf, +inf] instead of wrapping round. An empty range comes back in the one form [1, -1],
  // even when the shift is 0, as {7, 3} shows.
  const Case cases[] = {
      {{2, 5}, 3, {5, 8}},
      {{2, 5}, -7, {-5, -2}},
      {{kMinusInf, 6}, -4, {kMinusInf, 2}},
      {{1, kPlusInf}, 10, {11, kPlusInf}},
      {{kPlusInf - 2, kPlusInf - 1}, 5, {kPlusInf, kPlusInf}},
      {{kMinusInf + 1, kMinusInf + 3}, -5, {kMinusInf, kMinusInf}},
      {{1, -1}, 4, {1, -1}},
      {{7, 3}, 0, {1, -1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shiftRange(c.r, c.k), c.expected) << rangeText(c.r) << " + " << c.k;
  }
}

// --- comparisonBoundRange: written forms ---

TEST(SBoundPatternsTest, ComparisonBoundRangeOfEachWrittenForm) {
  Graph g;
  const PNode i = g.interval(true);
  // No bounds are set on this attribute, so the default clipping to its bounds leaves the expected
  // ranges below untouched.
  const PNode start = g.attribute(kind::kStart, i);
  struct Case {
    const char* name;
    PNode comparison;
    Range expected;
  };
  const auto cmp = [&g](NodeKind k, PNode a, PNode b) { return g.boolean(k, {a, b}); };
  const auto c = [&g](std::int64_t v) { return g.constant(v); };
  // Strict forms move the end by one, as integers allow: x > 5 is x >= 6. Writing the constant
  // first mirrors the comparison, so 5 <= x and x >= 5 give the same range. A constant part is
  // subtracted afterwards: contains(range(0, 5), x + 10) first gives [0, 4] for the sum and then
  // [-10, -6] for x.
  const Case cases[] = {
      {"contains range(3, 7)", cmp(kind::kContains, g.range(3, 7), start), {3, 6}},
      {"contains range(3, 4)", cmp(kind::kContains, g.range(3, 4), start), {3, 3}},
      {"contains range(3, 3)", cmp(kind::kContains, g.range(3, 3), start), {1, -1}},
      {"eq(x, 4)", cmp(kind::kEq, start, c(4)), {4, 4}},
      {"double_eq(4, x)", cmp(kind::kDoubleEq, c(4), start), {4, 4}},
      {"geq(x, 5)", cmp(kind::kGeq, start, c(5)), {5, kPlusInf}},
      {"leq(5, x)", cmp(kind::kLeq, c(5), start), {5, kPlusInf}},
      {"double_geq(x, 5)", cmp(kind::kDoubleGeq, start, c(5)), {5, kPlusInf}},
      {"leq(x, 5)", cmp(kind::kLeq, start, c(5)), {kMinusInf, 5}},
      {"geq(5, x)", cmp(kind::kGeq, c(5), start), {kMinusInf, 5}},
      {"double_leq(x, 5)", cmp(kind::kDoubleLeq, start, c(5)), {kMinusInf, 5}},
      {"gt(x, 5)", cmp(kind::kGt, start, c(5)), {6, kPlusInf}},
      {"lt(5, x)", cmp(kind::kLt, c(5), start), {6, kPlusInf}},
      {"double_gt(x, 5)", cmp(kind::kDoubleGt, start, c(5)), {6, kPlusInf}},
      {"lt(x, 5)", cmp(kind::kLt, start, c(5)), {kMinusInf, 4}},
      {"gt(5, x)", cmp(kind::kGt, c(5), start), {kMinusInf, 4}},
      {"double_lt(x, 5)", cmp(kind::kDoubleLt, start, c(5)), {kMinusInf, 4}},
      // The ends of the integers: nothing lies below -inf or above +inf.
      {"lt(x, -inf)", cmp(kind::kLt, start, c(-kPlusInf)), {1, -1}},
      {"gt(x, +inf)", cmp(kind::kGt, start, c(kPlusInf)), {1, -1}},
      {"geq(x, +inf)", cmp(kind::kGeq, start, c(kPlusInf)), {kPlusInf, kPlusInf}},
      // One-operand sum with constant part 4: x + 4 <= 10.
      {"leq(sum(x) + 4, 10)", cmp(kind::kLeq, g.sum1(start, 4), c(10)), {kMinusInf, 6}},
      {"gt(sum(x) - 2, 0)", cmp(kind::kGt, g.sum1(start, -2), c(0)), {3, kPlusInf}},
      {"contains(range(0, 5), sum(x) + 10)", cmp(kind::kContains, g.range(0, 5), g.sum1(start, 10)), {-10, -6}},
  };
  for (const Case& k : cases) {
    const ComparisonBound b = comparisonBoundRange(k.comparison);
    EXPECT_EQ(b.range, k.expected) << k.name << ": " << rangeText(b.range);
    // The attribute reported is the one below the sum where there is a sum, so the range and the
    // attribute refer to the same quantity.
    EXPECT_EQ(b.attribute, start) << k.name;
  }
}

// Covers the second argument of comparisonBoundRange. By default the range is intersected with the
// attribute's own bounds; passing false returns what the comparison alone says.
TEST(SBoundPatternsTest, ComparisonBoundRangeIsClippedToTheAttributeBounds) {
  Graph g;
  const PNode i = g.interval(true);
  const PNode length = g.attribute(kind::kLength, i);
  // A fractional lower bound shows the direction of rounding: 2.5 has to become 3, since 2 lies
  // outside the bounds.
  ASSERT_TRUE(length.setBounds({2.5, 20}));
  const PNode geq = g.boolean(kind::kGeq, {length, g.constant(1)});
  const PNode leq = g.boolean(kind::kLeq, {length, g.constant(1)});
  // Bounds rounded inward: [3, 20].
  EXPECT_EQ(comparisonBoundRange(geq).range, (Range{3, 20}));
  EXPECT_EQ(comparisonBoundRange(geq, false).range, (Range{1, kPlusInf}));
  // At most 1 and at least 3 have no common integer, so clipping makes the range empty although
  // the comparison itself can be satisfied.
  EXPECT_EQ(comparisonBoundRange(leq).range, (Range{1, -1}));
  EXPECT_EQ(comparisonBoundRange(leq, false).range, (Range{kMinusInf, 1}));
}

// A compared scalar_sum is its own attribute: the range is that of its value
// without the constant part, and so is the part of its bounds that narrows it.
TEST(SBoundPatternsTest, ScalarSumWithAConstantPartIsClippedConsistently) {
  Graph g;
  const PNode a = g.attribute(kind::kEnd, g.interval(true));
  const PNode b = g.attribute(kind::kStart, g.interval(true));
  // d = b - a + 3, with b - a within [0, 10].
  const PNode d = g.node(kind::kScalarSum, subvalue::kInt, {b, a});
  // Coefficients go in operand order: 1 belongs to b and -1 to a.
  d.addCoefficient(1);
  d.addCoefficient(-1);
  g.dag.setValue(d.index, 3);
  // These are bounds on the whole of d, constant part included. Taking 3 off both ends gives [0,
  // 10] for b - a, the form in which they may be intersected with a range that is also without the
  // constant.
  ASSERT_TRUE(d.setBounds({3, 13}));
  const PNode atMost8 = g.boolean(kind::kLeq, {d, g.constant(8)});
  const PNode atLeast1 = g.boolean(kind::kGeq, {d, g.constant(1)});
  const ComparisonBound upper = comparisonBoundRange(atMost8);
  EXPECT_EQ(upper.attribute, d);
  // b - a <= 5, and b - a >= 0 from the bounds.
  EXPECT_EQ(upper.range, (Range{0, 5})) << rangeText(upper.range);
  // Unclipped, d <= 8 is b - a <= 5 with no lower end.
  EXPECT_EQ(comparisonBoundRange(atMost8, false).range, (Range{kMinusInf, 5}));
  // Here d >= 1 is b - a >= -2, weaker than the lower end 0 from the bounds, so the bounds alone
  // decide the result.
  EXPECT_EQ(comparisonBoundRange(atLeast1).range, (Range{0, 10}));
}

// An undefined constant is not rejected. It takes part as INT64_MIN, so a lower bound by it says
// nothing, while an upper bound by it leaves no value.
TEST(SBoundPatternsTest, NanConstantReadsAsTheUndefinedInteger) {
  Graph g;
  const PNode i = g.interval(true);
  const PNode start = g.attribute(kind::kStart, i);
  // addIntConstant(INT64_MIN) stores a NaN value.
  const PNode nan = g.constant(kUndefined);
  ASSERT_TRUE(std::isnan(nan.value()));
  const PNode geq = g.boolean(kind::kGeq, {start, nan});
  // Without clipping the raw undefined value shows through as the lower end, one below kMinusInf.
  EXPECT_EQ(comparisonBoundRange(geq, false).range, (Range{kUndefined, kPlusInf}));
  // The attribute's infinite bounds read as -INT64_MAX and INT64_MAX.
  EXPECT_EQ(comparisonBoundRange(geq).range, (Range{kMinusInf, kPlusInf}));
  // As an upper bound the undefined value lies below every integer.
  const PNode leq = g.boolean(kind::kLeq, {start, nan});
  EXPECT_EQ(comparisonBoundRange(leq, false).range, (Range{1, -1}));
}

// Oracle: on a window of integer values t of the attribute, t lies in the
// range exactly when t is within the attribute's bounds and the comparison
// holds for the compared side t + k.
TEST(SBoundPatternsTest, ComparisonBoundRangeAgreesWithEvaluation) {
  // The fixed seed repeats the same rounds from run to run with one standard library. The sequence
  // drawn by uniform_int_distribution is not fixed by the standard, so a round number may mean
  // another instance elsewhere.
  std::mt19937 rng(130);
  std::uniform_int_distribution<int> small(-6, 6);
  std::uniform_int_distribution<int> coin(0, 1);
  for (int round = 0; round < 400; ++round) {
    Graph g;
    const PNode start = g.attribute(kind::kStart, g.interval(true));
    // Finite bounds end in .5 or .3 and so never fall on an integer when their value is positive
    // or negative, which makes every finite bound test the inward rounding. The lower one may also
    // exceed the upper, for instance 5.5 and -3.7; then no t is in bounds and the range must
    // contain none of them.
    const double lo = coin(rng) ? -std::numeric_limits<double>::infinity() : small(rng) - 0.5;
    const double hi = coin(rng) ? std::numeric_limits<double>::infinity() : small(rng) + 2.3;
    start.setBounds({lo, hi});
    const RandomComparison comparison(g, start, rng, -6, 6, true);
    const ComparisonBound bound = comparisonBoundRange(comparison.node);
    ASSERT_EQ(bound.attribute, start);
    // The window is wide enough to see every finite end. Constants lie in [-6, 6] and offsets in
    // [-3, 3], so with the step of a strict comparison the ends stay within -10 to 10.
    for (std::int64_t t = -20; t <= 20; ++t) {
      const bool inBounds = static_cast<double>(t) >= lo && static_cast<double>(t) <= hi;
      const bool expected = inBounds && comparison.holds(t);
      const bool got = !bound.range.isEmpty() && within(bound.range, t);
      ASSERT_EQ(got, expected) << "round " << round << ": " << comparison.text() << ", bounds [" << lo << ", "
                               << hi << "], t = " << t << ", range " << rangeText(bound.range);
    }
  }
}

// --- boundComparisonPattern ---

TEST(SBoundPatternsTest, BoundComparisonPatternForms) {
  Graph g;
  const PNode i = g.interval(true);
  const PNode start = g.attribute(kind::kStart, i);
  // A plain integer decision is not a start, end or length, so capturedAny refuses it. It serves
  // as the operand that must make a comparison fail to match.
  const PNode other = g.node(kind::kInteger, subvalue::kInt, {});
  const POrPattern pattern = boundComparisonPattern(capturedAny());
  struct Case {
    const char* name;
    PNode node;
    bool matches;
  };
  const auto cmp = [&g](NodeKind k, PNode a, PNode b) { return g.boolean(k, {a, b}); };
  const PNode two = g.constant(2);
  // With a second variable operand the sum no longer says anything about start alone, unlike the
  // one-operand sums that are accepted.
  const PNode sumTwo = g.node(kind::kSum, subvalue::kInt, {start, other});
  // The pattern takes either order of the sides and the double forms, but one side has to be an
  // integer constant and the other the attribute or a one-operand sum over it. A range with a
  // variable end is refused because its limits are not known numbers.
  const Case cases[] = {
      {"contains(range(1, 4), x)", cmp(kind::kContains, g.range(1, 4), start), true},
      {"contains(range(1, 4), sum(x))", cmp(kind::kContains, g.range(1, 4), g.sum1(start, 3)), true},
      {"eq(x, 2)", cmp(kind::kEq, start, two), true},
      {"eq(2, x)", cmp(kind::kEq, two, start), true},
      {"double_leq(2, x)", cmp(kind::kDoubleLeq, two, start), true},
      {"geq(sum(x), 2)", cmp(kind::kGeq, g.sum1(start, 1), two), true},
      {"lt(2, x)", cmp(kind::kLt, two, start), true},
      {"double_gt(x, 2)", cmp(kind::kDoubleGt, start, two), true},
      {"boolean constant", cmp(kind::kLeq, start, g.constant(1)), true},
      {"float constant", cmp(kind::kLeq, start, g.dag.addFloatConstant(2.5)), false},
      {"neq(x, 2)", cmp(kind::kNeq, start, two), false},
      {"leq(x, y)", cmp(kind::kLeq, start, other), false},
      {"two-operand sum", cmp(kind::kLeq, sumTwo, two), false},
      {"contains(range(1, y), x)", cmp(kind::kContains, g.node(kind::kRange, subvalue::kInt, {two, other}), start), false},
      {"comparison of another quantity", cmp(kind::kLeq, other, two), false},
  };
  for (const Case& c : cases) {
    PMatcherContext context;
    EXPECT_EQ(matches(pattern, c.node, context), c.matches) << c.name;
    if (c.matches) {
      // The capture must be the attribute itself, also where the matched side is a sum around it.
      // It is checked on matching forms only, since a failed match promises nothing about its
      // captures.
      EXPECT_EQ(context.capture(3), start) << c.name;
    }
  }
}

// --- Presence conditions ---

TEST(SBoundPatternsTest, PresenceConditionsAndTheirLiterals) {
  Graph g;
  const PNode a = g.interval(false);
  const PNode b = g.interval(false);
  const PNode list = g.collection(kind::kList, 4);
  const PNode set = g.collection(kind::kSet, 4);
  // A family is a node of its own over the two collections, and its literal names the family, not
  // the list or set inside it.
  const PNode family = g.node(kind::kCollectionFamily, subvalue::kInt, {list, set});
  const PNode x = g.node(kind::kInteger, subvalue::kInt, {});
  const PNode pa = g.presence(a);
  const PNode pb = g.presence(b);
  const PNode inList = g.contains(list, 2);
  const PNode inSet = g.contains(set, 3);
  const PNode inFamily = g.boolean(kind::kFamilyContains, {family, g.constant(1)});
  struct Case {
    const char* name;
    PNode node;
    bool matches;
    Literal first;
    Literal second;
  };
  // A presence literal carries the value -1, a membership literal the collection and the value.
  // The pattern and presenceLiteralsOf do not agree everywhere: for an and of three the pattern
  // refuses, yet the function still returns the first two literals. So the literals describe the
  // whole condition just when the pattern has matched.
  const Case cases[] = {
      {"presence", pa, true, Literal(a, -1), Literal()},
      {"contains of a list", inList, true, Literal(list, 2), Literal()},
      {"contains of a set", inSet, true, Literal(set, 3), Literal()},
      {"family_contains", inFamily, true, Literal(family, 1), Literal()},
      {"and of one", g.boolean(kind::kAnd, {pb}), true, Literal(b, -1), Literal()},
      {"and of two", g.boolean(kind::kAnd, {pa, inSet}), true, Literal(a, -1), Literal(set, 3)},
      {"and of three", g.boolean(kind::kAnd, {pa, pb, inList}), false, Literal(a, -1), Literal(b, -1)},
      {"presence of an integer", g.boolean(kind::kPresence, {x}), false, Literal(), Literal()},
      {"contains of a variable value", g.boolean(kind::kContains, {list, x}), false, Literal(), Literal()},
      {"not of a presence", g.notOf(pa), false, Literal(), Literal()},
  };
  const POrPattern pattern = presenceConditionPattern();
  for (const Case& c : cases) {
    PMatcherContext context;
    EXPECT_EQ(matches(pattern, c.node, context), c.matches) << c.name;
    const auto [first, second] = presenceLiteralsOf(c.node);
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(second, c.second) << c.name;
  }
  // A null node is a permitted argument and gives two empty literals.
  const auto [none1, none2] = presenceLiteralsOf(PNode());
  EXPECT_TRUE(none1.node.isEmpty());
  EXPECT_TRUE(none2.node.isEmpty());
}

// --- detectConditionalIntervalBounds ---

// The bound nodes of a run, with their variables.
std::vector<const CPNodeIntervalBoundCt*> boundNodes(const SCondenser& condenser) {
  // The pointers are borrowed from condenser.cpNodes and die with the condenser. They keep the
  // order of cpNodes, which the tests that index the result rely on.
  std::vector<const CPNodeIntervalBoundCt*> nodes;
  for (const std::unique_ptr<SCondenser::CPNode>& n : condenser.cpNodes) {
    if (const auto* b = dynamic_cast<const CPNodeIntervalBoundCt*>(n.get())) nodes.push_back(b);
  }
  return nodes;
}

// A key made from the interval alone names its plain variable, as opposed to a membership copy,
// whose key also has a collection and a value. The reference points into the condenser's own
// storage.
const SCondenser::IntervalVar& plainVar(SCondenser& condenser, PNode i) {
  return condenser.intervalVars[condenser.intervalVarOf(SCondenser::VarKey(i))];
}

TEST(SIntervalBoundsTest, StrictStartBoundUnderPresence) {
  for (const bool expression : {false, true}) {
    Graph g;
    const PNode i = expression ? g.intervalExpression(false) : g.interval(false);
    // Start > 5 means start >= 6 on integers, which is where the expected range comes from.
    const PNode root = g.constraint(g.ifThen(g.presence(i), g.boolean(kind::kGt, {g.attribute(kind::kStart, i), g.constant(5)})));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const SCondenser::IntervalVar& v = plainVar(condenser, i);
    EXPECT_EQ(v.start, (Range{6, kPlusInf})) << v.toString(condenser, true);
    // No bound on the end was written. It follows from start >= 6 and a length of at least 0.
    EXPECT_EQ(v.end.lo, 6) << v.toString(condenser, true);
    // The bound holds where the interval is present, so it must not decide the presence: both
    // flags stay 0.
    EXPECT_EQ(v.absent, 0);
    EXPECT_EQ(v.present, 0);
    EXPECT_TRUE(condenser.isCondensed(root));
    const auto nodes = boundNodes(condenser);
    // A decision's engine interval is made from the variable: no node.
    ASSERT_EQ(nodes.size(), expression ? 1u : 0u) << expression;
    // The hull expression has a node of its own, the first one.
    ASSERT_EQ(condenser.cpNodes.size() - condenser.synchroNodes.size(), nodes.size());
    if (expression) {
      const CPNodeIntervalBoundCt& n = *nodes[0];
      EXPECT_EQ(n.kind(), 4);
      EXPECT_EQ(n.toString(condenser), "bounds");
      EXPECT_FALSE(n.skip());
      EXPECT_TRUE(n.defined.empty());
      // The node defines nothing and reads the expression. The text checked below shows the same:
      // an empty list before the arrow and the interval after it.
      ASSERT_EQ(n.read.size(), 1u);
      EXPECT_EQ(n.read[0], i);
      EXPECT_EQ(n.intervalVar, condenser.intervalVarOf(SCondenser::VarKey(i)));
      EXPECT_NE(condenser.toString().find("<#C1:4>{ } <= { #" + std::to_string(i.index) + " } [ bounds ]"),
                std::string::npos)
          << condenser.toString();
    }
  }
}

// The written shapes of one conditional bound: each bounds I's start or
// length as stated, or is left alone. A shape this pass leaves alone may be
// taken by the pass that posts constraints over optional intervals whole
// (`whole`) or read as a value (`value`), never by another.
TEST(SIntervalBoundsTest, ConditionalShapes) {
  struct Shape {
    const char* name;
    // Builds the root over interval i; returns it.
    std::function<PNode(Graph&, PNode)> build;
    // Whether the pass for interval bounds is expected to take the root; roots taken by another
    // pass are marked by the two flags below.
    bool condensed;
    // Expected ranges of the plain variable after the run. For a shape left alone they equal
    // anyStart and anyLength.
    Range start;
    Range length;
    bool whole = false;
    bool value = false;
  };
  // What a variable has when nothing has bounded it: start and end are open on both sides, while a
  // length begins at 0.
  const Range anyStart{kMinusInf, kPlusInf};
  const Range anyLength{0, kPlusInf};
  const auto start = [](Graph& g, PNode i) { return g.attribute(kind::kStart, i); };
  const Shape shapes[] = {
      {"if(presence, start >= 2, 1)",
       [&](Graph& g, PNode i) { return g.constraint(g.ifThen(g.presence(i), g.boolean(kind::kGeq, {start(g, i), g.constant(2)}))); },
       true, {2, kPlusInf}, anyLength},
      {"if(not presence, 1, start <= 8)",
       [&](Graph& g, PNode i) {
         // A negated condition swaps the branches: the constant 1 is the outcome for an absent
         // interval and the bound sits in the else position.
         return g.constraint(g.boolean(kind::kIf, {g.notOf(g.presence(i)), g.constant(1),
                                                   g.boolean(kind::kLeq, {start(g, i), g.constant(8)})}));
       },
       true, {kMinusInf, 8}, anyLength},
      {"or(not presence, contains(range(3, 7), length))",
       [&](Graph& g, PNode i) {
         // Not present or bound is the same implication as the if. The range excludes 7, so the
         // length becomes [3, 6] while the start stays open.
         return g.constraint(g.boolean(kind::kOr, {g.notOf(g.presence(i)),
                                                   g.boolean(kind::kContains, {g.range(3, 7), g.attribute(kind::kLength, i)})}));
       },
       true, anyStart, {3, 6}},
      {"or(bound, not presence)",
       [&](Graph& g, PNode i) {
         // The order of the two operands of the or must not matter, nor that the constant 4 is
         // written before the start.
         return g.constraint(
             g.boolean(kind::kOr, {g.boolean(kind::kEq, {g.constant(4), start(g, i)}), g.notOf(g.presence(i))}));
       },
       true, {4, 4}, anyLength},
      {"sum with constant part 4 at most 10",
       [&](Graph& g, PNode i) {
         // start + 4 <= 10 is start <= 6.
         return g.constraint(g.ifThen(g.presence(i), g.boolean(kind::kLeq, {g.sum1(start(g, i), 4), g.constant(10)})));
       },
       true, {kMinusInf, 6}, anyLength},
      {"and(presence) as the condition",
       [&](Graph& g, PNode i) {
         // An and with a single operand is read as that operand, so the condition is still just
         // the presence; start < 3 gives an upper end of 2.
         return g.constraint(g.ifThen(g.boolean(kind::kAnd, {g.presence(i)}), g.boolean(kind::kLt, {start(g, i), g.constant(3)})));
       },
       true, {kMinusInf, 2}, anyLength},
      {"fixed to one and not failable instead of tagged",
       [&](Graph& g, PNode i) {
         // A root can also count as a constraint without the tag, but it takes both properties:
         // bounds fixed to [1, 1] and no way for its evaluation to fail. The case further down
         // that omits the second one is left as a value.
         const PNode n = g.ifThen(g.presence(i), g.boolean(kind::kGeq, {start(g, i), g.constant(2)}));
         n.setBounds({1, 1});
         g.dag.setFailableFlag(n.index, false);
         return n;
       },
       true, {2, kPlusInf}, anyLength},
      // Not constraints, these are values (the new node's restriction marks
      // make the translation take them): iif(presence(I), B, 1) is B where I
      // is present and 1 where not.
      {"not a constraint",
       [&](Graph& g, PNode i) { return g.ifThen(g.presence(i), g.boolean(kind::kGeq, {start(g, i), g.constant(2)})); },
       false, anyStart, anyLength, false, true},
      {"fixed to one but failable",
       [&](Graph& g, PNode i) {
         const PNode n = g.ifThen(g.presence(i), g.boolean(kind::kGeq, {start(g, i), g.constant(2)}));
         n.setBounds({1, 1});
         return n;
       },
       false, anyStart, anyLength, false, true},
      // iif(presence(I), B, 0) as a value: B where I is present, 0 where not.
      {"if with the else branch 0",
       [&](Graph& g, PNode i) {
         // With 0 in the else branch the expression is no implication, so the bound may not simply
         // be folded into the variable.
         return g.constraint(g.boolean(kind::kIf, {g.presence(i), g.boolean(kind::kGeq, {start(g, i), g.constant(2)}),
                                                   g.constant(0)}));
       },
       false, anyStart, anyLength, false, true},
      {"presence of another interval",
       [&](Graph& g, PNode i) {
         // The bound holds where the other interval is present, which says nothing about i alone,
         // so the range of i must stay open.
         return g.constraint(g.ifThen(g.presence(g.interval(false)), g.boolean(kind::kGeq, {start(g, i), g.constant(2)})));
       },
       false, anyStart, anyLength, true},
      {"and of bounds on two intervals",
       [&](Graph& g, PNode i) {
         // The conjunction is taken whole or not at all. Even the operand that bounds i itself is
         // not split off, so i keeps its open start.
         const PNode j = g.interval(false);
         return g.constraint(g.ifThen(g.presence(i), g.boolean(kind::kAnd, {g.boolean(kind::kGeq, {start(g, i), g.constant(2)}),
                                                                            g.boolean(kind::kGeq, {start(g, j), g.constant(2)})})));
       },
       false, anyStart, anyLength, true},
  };
  for (const Shape& s : shapes) {
    Graph g;
    const PNode i = g.interval(false);
    const PNode root = s.build(g, i);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run()) << s.name;
    // A root taken by the pass for whole constraints is condensed as well, so both flags count
    // here. The ranges and the node types below tell the two cases apart.
    EXPECT_EQ(condenser.isCondensed(root), s.condensed || s.whole) << s.name << "\n" << toString(g.dag);
    const SCondenser::IntervalVar& v = plainVar(condenser, i);
    EXPECT_EQ(v.start, s.start) << s.name << ": " << v.toString(condenser, true);
    EXPECT_EQ(v.length, s.length) << s.name << ": " << v.toString(condenser, true);
    bool whole = false;
    bool value = false;
    // Sorts the nodes by type to see which pass took the root. Comparing the stored root matters,
    // because a node made for some other part of the graph must not count.
    for (const auto& n : condenser.cpNodes) {
      if (const auto* c = dynamic_cast<const CPNodeGuardedConstraintCt*>(n.get())) {
        whole = whole || c->root == root;
      } else if (const auto* x = dynamic_cast<const CPNodeGuardedValueExpr*>(n.get())) {
        value = value || x->root == root;
      } else {
        // The presences the shape asks for are all the rest.
        EXPECT_NE(dynamic_cast<const CPNodePresenceRequirementCt*>(n.get()), nullptr)
            << s.name << ": " << n->toString(condenser);
      }
    }
    EXPECT_EQ(whole, s.whole) << s.name;
    EXPECT_EQ(value, s.value) << s.name;
  }
}

TEST(SIntervalBoundsTest, ConditionEquivalentToPresenceThroughTheLogicalNetwork) {
  // contains(S, 2) is I's presence both ways: the bound is I's own. With
  // only membership implying presence, a present I might still have 2
  // outside S, and the bound would not hold for I itself.
  for (const bool bothWays : {true, false}) {
    Graph g;
    const PNode i = g.interval(false);
    const PNode s = g.collection(kind::kSet, 5);
    const PNode root =
        g.constraint(g.ifThen(g.contains(s, 2), g.boolean(kind::kLeq, {g.attribute(kind::kEnd, i), g.constant(9)})));
    SCondenser condenser(g.dag, {});
    // The implication has to be in the network before run, which is when the condition is compared
    // with the presence. With bothWays the two literals are equivalent; without it just the step
    // from membership to presence is known.
    condenser.logNet.addImplication(true, Literal(s, 2), bothWays, true, Literal(i, -1));
    ASSERT_TRUE(condenser.run());
    const SCondenser::IntervalVar& v = plainVar(condenser, i);
    // In the one-way case the root is left uncondensed and the end range stays open, instead of
    // getting a bound that would be too strong.
    EXPECT_EQ(condenser.isCondensed(root), bothWays);
    EXPECT_EQ(v.end, (bothWays ? Range{kMinusInf, 9} : Range{kMinusInf, kPlusInf})) << v.toString(condenser, true);
    // No node is needed in either case: i is a decision, so its variable carries the bound, and in
    // the one-way case nothing was taken.
    EXPECT_TRUE(condenser.cpNodes.empty());
  }
}

TEST(SIntervalBoundsTest, BoundsOnStartAndEndFoldIntoOneNode) {
  Graph g;
  const PNode i = g.intervalExpression(false);
  // Start >= 1, end <= 20 and length = 4 tighten each other: the start can be at most 20 - 4 = 16
  // and the end at least 1 + 4 = 5. The ranges expected below are right only after this
  // propagation.
  const PNode bounds = g.boolean(kind::kAnd, {g.boolean(kind::kGeq, {g.attribute(kind::kStart, i), g.constant(1)}),
                                             g.boolean(kind::kLeq, {g.attribute(kind::kEnd, i), g.constant(20)}),
                                             g.boolean(kind::kEq, {g.attribute(kind::kLength, i), g.constant(4)})});
  const PNode root = g.constraint(g.ifThen(g.presence(i), bounds));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  // Neither the condition nor the bounds themselves are condensed.
  EXPECT_FALSE(condenser.isCondensed(bounds));
  // One condensed node, the root. The parts below it may be used elsewhere in a graph and keep
  // their own translation.
  EXPECT_EQ(condenser.condensedNodes.size(), 1u);
  const SCondenser::IntervalVar& v = plainVar(condenser, i);
  EXPECT_EQ(v.start, (Range{1, 16})) << v.toString(condenser, true);
  EXPECT_EQ(v.end, (Range{5, 20})) << v.toString(condenser, true);
  EXPECT_EQ(v.length, (Range{4, 4})) << v.toString(condenser, true);
  // Three bounds but one node, because they all narrow the same plain variable and the node refers
  // to that variable, not to a single bound.
  ASSERT_EQ(boundNodes(condenser).size(), 1u);
}

TEST(SIntervalBoundsTest, ContradictoryBoundOnAPresentIntervalMakesItInconsistent) {
  Graph g;
  const PNode i = g.interval(true);
  // A start of at least 10 and an end of at most 5 would need a negative length, so no placement
  // remains.
  const PNode root = g.constraint(g.ifThen(
      g.presence(i), g.boolean(kind::kAnd, {g.boolean(kind::kGeq, {g.attribute(kind::kStart, i), g.constant(10)}),
                                            g.boolean(kind::kLeq, {g.attribute(kind::kEnd, i), g.constant(5)})})));
  SCondenser condenser(g.dag, {});
  // The run itself still succeeds. A contradiction is reported through the flags of the variable
  // and through inconsistentNodes, so callers have to look there and not just at the return value.
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  const SCondenser::IntervalVar& v = plainVar(condenser, i);
  EXPECT_EQ(v.present, 1);
  // Present and absent are both set: the interval was required from the start and the empty bound
  // ruled it out. The two together are what makes it inconsistent.
  EXPECT_EQ(v.absent, 1);
  EXPECT_EQ(v.consistent, 0);
  EXPECT_EQ(condenser.inconsistentNodes.count(i), 1u);
}

TEST(SIntervalBoundsTest, EmptyBoundMakesAnOptionalIntervalAbsent) {
  Graph g;
  const PNode i = g.interval(false);
  // range(4, 4) has no value, so no length can satisfy the bound. For an optional interval that is
  // no contradiction: being absent satisfies the root.
  g.constraint(g.ifThen(g.presence(i), g.boolean(kind::kContains, {g.range(4, 4), g.attribute(kind::kLength, i)})));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  const SCondenser::IntervalVar& v = plainVar(condenser, i);
  EXPECT_EQ(v.absent, 1);
  EXPECT_EQ(v.consistent, 1);
  EXPECT_TRUE(condenser.inconsistentNodes.empty());
}

TEST(SIntervalBoundsTest, NanConstantBoundsNothing) {
  Graph g;
  const PNode i = g.interval(false);
  const PNode root =
      g.constraint(g.ifThen(g.presence(i), g.boolean(kind::kGeq, {g.attribute(kind::kStart, i), g.constant(kUndefined)})));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  // The root is still taken. Start >= undefined is true for every start, so after clipping there
  // is nothing left to enforce.
  EXPECT_TRUE(condenser.isCondensed(root));
  const SCondenser::IntervalVar& v = plainVar(condenser, i);
  EXPECT_EQ(v.start, (Range{kMinusInf, kPlusInf})) << v.toString(condenser, true);
  EXPECT_EQ(v.absent, 0);
}

// Oracle: one random conditional bound on an optional interval whose start
// and end lie in [0, 10]. Enumerating the present placements (s, e) that
// satisfy the bound gives the values the bounded attribute can take: its
// range must be exactly their hull, every other range must keep every
// feasible placement, and no placement at all leaves the interval absent.
TEST(SIntervalBoundsTest, ConditionalBoundAgreesWithEnumeration) {
  std::mt19937 rng(36130);
  std::uniform_int_distribution<int> pick4(0, 3);
  for (int round = 0; round < 300; ++round) {
    Graph g;
    const PNode i = g.windowInterval(false);
    const NodeKind attributeKind = randomAttribute(rng);
    // Constants from -3 to 13 reach past both ends of the window [0, 10], so the rounds include
    // bounds that cut nothing and bounds that leave no placement.
    const RandomComparison bound(g, g.attribute(attributeKind, i), rng, -3, 13, true);
    PNode root;
    const int spelling = pick4(rng);
    // Four spellings of one implication: an if, an if with the condition negated, and an or in
    // both operand orders. All of them must give the same ranges and differ in the presence alone.
    switch (spelling) {
      case 0: root = g.ifThen(g.presence(i), bound.node); break;
      case 1: root = g.boolean(kind::kIf, {g.notOf(g.presence(i)), g.constant(1), bound.node}); break;
      case 2: root = g.boolean(kind::kOr, {g.notOf(g.presence(i)), bound.node}); break;
      default: root = g.boolean(kind::kOr, {bound.node, g.notOf(g.presence(i))}); break;
    }
    // The or reads the bound whatever the presence, and the bound is
    // undefined on an absent interval: I is present in every solution.
    const bool readsOutright = spelling >= 2;
    g.constraint(root);
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const std::string instance = "round " + std::to_string(round) + ": " + root.toString() + " over " + bound.text();
    ASSERT_TRUE(condenser.isCondensed(root)) << instance;
    // Taken as a non-const reference because selected returns a modifiable one.
    SCondenser::IntervalVar& v = condenser.intervalVars[condenser.intervalVarOf(SCondenser::VarKey(i))];
    // The callback checks soundness at each feasible placement: the interval may not have been
    // made absent, and all three ranges must still contain the placement, not just the range that
    // was bounded.
    const Range hull = feasibleHull(attributeKind, bound, [&](std::int64_t s0, std::int64_t e0) {
      EXPECT_EQ(v.absent, 0) << instance << ", feasible (" << s0 << ", " << e0 << ")";
      EXPECT_TRUE(within(v.start, s0) && within(v.end, e0) && within(v.length, e0 - s0))
          << instance << ", feasible (" << s0 << ", " << e0 << ") lost: " << v.toString(condenser, true);
    });
    if (hull.isEmpty()) {
      EXPECT_EQ(v.absent, 1) << instance << ": " << v.toString(condenser, true);
      // Absent and present: no solution at all.
      if (readsOutright) {
        // Present because the or reads the bound, and absent because the bound cannot hold: this
        // pair has to be recorded as inconsistent.
        EXPECT_EQ(condenser.inconsistentNodes.count(i), 1u) << instance;
      }
    } else {
      // Soundness alone would also accept a range that was never narrowed. Equality with the hull
      // demands that the range is as tight as the enumeration shows.
      EXPECT_EQ(selected(v, attributeKind), hull) << instance << ": " << v.toString(condenser, true);
    }
    EXPECT_EQ(v.present, readsOutright ? 1 : 0) << instance;
    // Ends the test after the first bad round, so that one wrong instance does not bury its
    // message under hundreds of others.
    if (HasFailure()) return;
  }
}

// Oracle: one random bound under contains(S, 2) on an interval that is never
// absent, with start and end in [0, 10]. Without a feasible placement 2 is
// excluded from S; otherwise the membership copy's bounded range is the
// hull of the feasible values and the plain variable is left as it was.
TEST(SIntervalBoundsTest, MembershipBoundAgreesWithEnumeration) {
  std::mt19937 rng(36131);
  for (int round = 0; round < 300; ++round) {
    Graph g;
    // The interval has to be present: a membership bound on one that may be absent is not taken,
    // as a separate test shows.
    const PNode i = g.windowInterval(true);
    const PNode s = g.collection(kind::kSet, 4);
    const NodeKind attributeKind = randomAttribute(rng);
    // Double forms are left out of the draw because they are not read under a membership
    // condition, and the root would then not be condensed.
    const RandomComparison bound(g, g.attribute(attributeKind, i), rng, -3, 13, false);
    const PNode root = g.constraint(g.ifThen(g.contains(s, 2), bound.node));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    const std::string instance = "round " + std::to_string(round) + ": " + bound.text();
    ASSERT_TRUE(condenser.isCondensed(root)) << instance;
    // Names the copy of i that stands for "i, given that 2 is in S". The value has to be the same
    // 2 as in the contains above.
    const SCondenser::VarKey key(i, s, 2);
    const Range hull = feasibleHull(attributeKind, bound, [](std::int64_t, std::int64_t) {});
    const Range plain = selected(condenser.intervalVars[condenser.intervalVarOf(SCondenser::VarKey(i))], attributeKind);
    // A bound that depends on the membership must not leak into the plain variable. All three
    // attributes start from [0, 10]: start and end by restriction, the length by derivation.
    EXPECT_EQ(plain, (Range{0, 10})) << instance;
    // If the bound has no feasible placement, 2 in S would be contradictory, so the value is
    // excluded and no copy is made. Otherwise the value stays possible and the copy exists.
    EXPECT_EQ(condenser.collectionVarOf(s).isExcluded(2), hull.isEmpty()) << instance;
    EXPECT_EQ(condenser.hasIntervalVar(key), !hull.isEmpty()) << instance;
    // The expectation above does not stop the test when it fails, so the key is tested again
    // before findIntervalVar is asked for it.
    if (!hull.isEmpty() && condenser.hasIntervalVar(key)) {
      EXPECT_EQ(selected(condenser.intervalVars[condenser.findIntervalVar(key)], attributeKind), hull) << instance;
    }
    if (HasFailure()) return;
  }
}

// --- detectMembershipIntervalBounds ---

TEST(SIntervalBoundsTest, MembershipBoundGivesTheMembershipCopy) {
  for (const bool expression : {false, true}) {
    for (const NodeKind collectionKind : {kind::kList, kind::kSet}) {
      Graph g;
      const PNode i = expression ? g.intervalExpression(true) : g.interval(true);
      const PNode s = g.collection(collectionKind, 4);
      const PNode root = g.constraint(g.ifThen(g.contains(s, 2), g.boolean(kind::kLeq, {g.attribute(kind::kEnd, i), g.constant(7)})));
      SCondenser condenser(g.dag, {});
      ASSERT_TRUE(condenser.run());
      EXPECT_TRUE(condenser.isCondensed(root));
      const SCondenser::IntervalVar& plain = plainVar(condenser, i);
      // The value 2 may stay outside the collection, and then the bound does not apply, so the
      // plain end remains open on both sides.
      EXPECT_EQ(plain.end, (Range{kMinusInf, kPlusInf})) << plain.toString(condenser, true);
      ASSERT_TRUE(condenser.hasIntervalVar(SCondenser::VarKey(i, s, 2)));
      const std::uint32_t w = condenser.findIntervalVar(SCondenser::VarKey(i, s, 2));
      ASSERT_NE(w, condenser.intervalVarOf(SCondenser::VarKey(i)));
      const SCondenser::IntervalVar& copy = condenser.intervalVars[w];
      EXPECT_EQ(copy.end, (Range{kMinusInf, 7})) << copy.toString(condenser, true);
      const auto nodes = boundNodes(condenser);
      ASSERT_EQ(nodes.size(), expression ? 1u : 0u);
      if (expression) {
        // The node refers to the copy's variable but reads the interval expression, since the copy
        // has no graph node of its own.
        EXPECT_EQ(nodes[0]->intervalVar, w);
        ASSERT_EQ(nodes[0]->read.size(), 1u);
        EXPECT_EQ(nodes[0]->read[0], i);
      }
    }
  }
}

TEST(SIntervalBoundsTest, MembershipShapes) {
  struct Shape {
    const char* name;
    // The third argument is the bare membership literal. Each builder places it, or its negation,
    // in the shape.
    std::function<PNode(Graph&, PNode, PNode)> build;  // (graph, interval, contains literal)
    bool condensed;
  };
  const auto bound = [](Graph& g, PNode i) { return g.boolean(kind::kGeq, {g.attribute(kind::kStart, i), g.constant(3)}); };
  // The accepted shapes all say that K implies D. On 0/1 values K <= D fails just for K = 1 and D
  // = 0, which is the implication; D <= K is the opposite one and must be left alone.
  const Shape shapes[] = {
      {"leq(K, D)", [&](Graph& g, PNode i, PNode k) { return g.constraint(g.boolean(kind::kLeq, {k, bound(g, i)})); }, true},
      {"double_geq(D, K)",
       [&](Graph& g, PNode i, PNode k) { return g.constraint(g.boolean(kind::kDoubleGeq, {bound(g, i), k})); }, true},
      {"if(not K, 1, D)",
       [&](Graph& g, PNode i, PNode k) {
         // With the condition negated the constant 1 covers the case where the value is no member,
         // and the bound moves to the else branch.
         return g.constraint(g.boolean(kind::kIf, {g.notOf(k), g.constant(1), bound(g, i)}));
       },
       true},
      {"or(D, not K)",
       [&](Graph& g, PNode i, PNode k) { return g.constraint(g.boolean(kind::kOr, {bound(g, i), g.notOf(k)})); }, true},
      {"mirrored comparison in a sum",
       [&](Graph& g, PNode i, PNode k) {
         // 4 <= start + 1 is start >= 3, the same range as in the other shapes, so one expected
         // value serves them all.
         return g.constraint(g.ifThen(k, g.boolean(kind::kLeq, {g.constant(4), g.sum1(g.attribute(kind::kStart, i), 1)})));
       },
       true},
      {"leq(D, K) states the converse",
       [&](Graph& g, PNode i, PNode k) { return g.constraint(g.boolean(kind::kLeq, {bound(g, i), k})); }, false},
      {"double comparison is not read here",
       [&](Graph& g, PNode i, PNode k) {
         // The same bound in its double form is accepted under a presence condition but not under
         // a membership.
         return g.constraint(g.ifThen(k, g.boolean(kind::kDoubleGeq, {g.attribute(kind::kStart, i), g.constant(3)})));
       },
       false},
      {"not a constraint", [&](Graph& g, PNode i, PNode k) { return g.ifThen(k, bound(g, i)); }, false},
  };
  for (const Shape& s : shapes) {
    Graph g;
    const PNode i = g.interval(true);
    const PNode set = g.collection(kind::kSet, 4);
    // The value 1 is one of the four candidates 0 to 3; a value outside them would be handled as
    // excluded and would never get a copy.
    const PNode root = s.build(g, i, g.contains(set, 1));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run()) << s.name;
    EXPECT_EQ(condenser.isCondensed(root), s.condensed) << s.name << "\n" << toString(g.dag);
    const SCondenser::VarKey key(i, set, 1);
    EXPECT_EQ(condenser.hasIntervalVar(key), s.condensed) << s.name;
    // Every condensed shape has to end in the same copy with the same range, so the spelling must
    // leave no trace in the result.
    if (s.condensed && condenser.hasIntervalVar(key)) {
      EXPECT_EQ(condenser.intervalVars[condenser.findIntervalVar(key)].start, (Range{3, kPlusInf})) << s.name;
    }
  }
}

TEST(SIntervalBoundsTest, MembershipNeedsAnIntervalThatIsNeverAbsent) {
  Graph g;
  // Optional, unlike in the other membership tests. Membership does not imply presence here, so
  // the root is left alone and no copy is created.
  const PNode i = g.interval(false);
  const PNode s = g.collection(kind::kSet, 4);
  const PNode root = g.constraint(g.ifThen(g.contains(s, 1), g.boolean(kind::kGeq, {g.attribute(kind::kStart, i), g.constant(3)})));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_FALSE(condenser.isCondensed(root));
  EXPECT_FALSE(condenser.hasIntervalVar(SCondenser::VarKey(i, s, 1)));
}

TEST(SIntervalBoundsTest, MembershipBoundThatCannotHoldExcludesTheValue) {
  Graph g;
  const PNode i = g.interval(true);
  const PNode end = g.attribute(kind::kEnd, i);
  // The plain variable's end range is [5, 9].
  dynamic_cast<IntervalDomain&>(*i.domain()).restrictEnd(i, {5, 9});
  const PNode s = g.collection(kind::kSet, 4);
  // An end of at most 3 and the plain range [5, 9] have nothing in common, so the copy would be
  // empty. The result is that 2 cannot be in S.
  const PNode root = g.constraint(g.ifThen(g.contains(s, 2), g.boolean(kind::kLeq, {end, g.constant(3)})));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  EXPECT_TRUE(condenser.collectionVarOf(s).isExcluded(2));
  EXPECT_FALSE(condenser.hasIntervalVar(SCondenser::VarKey(i, s, 2)));
  EXPECT_TRUE(condenser.cpNodes.empty());
  // The conflict is settled in the collection alone: the plain range keeps its values and the
  // interval is not marked inconsistent.
  EXPECT_EQ(plainVar(condenser, i).end, (Range{5, 9}));
  EXPECT_TRUE(condenser.inconsistentNodes.empty());
}

// With 2 required, contains(S, 2) always holds and so does the bound: the
// interval's own end range empties while it is present.
TEST(SIntervalBoundsTest, BoundThatCannotHoldOnARequiredValueIsInconsistent) {
  Graph g;
  const PNode i = g.interval(true);
  dynamic_cast<IntervalDomain&>(*i.domain()).restrictEnd(i, {5, 9});
  const PNode s = g.collection(kind::kSet, 4);
  ASSERT_FALSE(dynamic_cast<DecisionCollectionDomain&>(*s.domain()).addIn(s, 2));
  g.constraint(g.ifThen(g.contains(s, 2), g.boolean(kind::kLeq, {g.attribute(kind::kEnd, i), g.constant(3)})));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  // The counterpart of the test before: with 2 required it cannot be excluded from S, so the
  // conflict lands on the interval.
  EXPECT_EQ(condenser.inconsistentNodes.count(i), 1u);
}

TEST(SIntervalBoundsTest, ExcludedValueSkipsTheBoundAndStillCondenses) {
  // Three ways for a value to be no member: 2 is a candidate that is ruled out explicitly, while 4
  // and -1 were never candidates.
  for (const std::int64_t value : {2, 4, -1}) {
    Graph g;
    // An expression is used because a bound on it would show up as a node; with a decision the
    // node count below would prove nothing.
    const PNode i = g.intervalExpression(true);
    const PNode s = g.collection(kind::kSet, 4);
    if (value == 2) {
      ASSERT_FALSE(dynamic_cast<DecisionCollectionDomain&>(*s.domain()).addOut(s, 2));
    }
    // 4 and -1 lie outside the candidates 0..3: never members either.
    const PNode root =
        g.constraint(g.ifThen(g.contains(s, value), g.boolean(kind::kLeq, {g.attribute(kind::kEnd, i), g.constant(3)})));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    // The condition is false in every solution, so the root holds by itself and is finished
    // without any effect on the interval.
    EXPECT_TRUE(condenser.isCondensed(root)) << value;
    // No node but the hull expression's own.
    EXPECT_EQ(condenser.cpNodes.size(), condenser.synchroNodes.size()) << value;
    EXPECT_FALSE(condenser.hasIntervalVar(SCondenser::VarKey(i, s, static_cast<std::int32_t>(value)))) << value;
  }
}

TEST(SIntervalBoundsTest, MembershipConjunctionGivesOneNodePerOperand) {
  Graph g;
  const PNode i = g.intervalExpression(true);
  const PNode s = g.collection(kind::kList, 4);
  const PNode bounds = g.boolean(kind::kAnd, {g.boolean(kind::kGeq, {g.attribute(kind::kStart, i), g.constant(2)}),
                                             g.boolean(kind::kLeq, {g.attribute(kind::kEnd, i), g.constant(12)})});
  const PNode root = g.constraint(g.ifThen(g.contains(s, 3), bounds));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  EXPECT_TRUE(condenser.isCondensed(root));
  const auto nodes = boundNodes(condenser);
  // Unlike under a presence condition, each operand of the conjunction adds its own node here, and
  // both nodes refer to the same copy.
  ASSERT_EQ(nodes.size(), 2u);
  const std::uint32_t w = condenser.findIntervalVar(SCondenser::VarKey(i, s, 3));
  EXPECT_EQ(nodes[0]->intervalVar, w);
  EXPECT_EQ(nodes[1]->intervalVar, w);
  // Start >= 2, end <= 12 and a length of at least 0 carry over to each other, so both attributes
  // end up with [2, 12].
  EXPECT_EQ(condenser.intervalVars[w].start, (Range{2, 12}));
  EXPECT_EQ(condenser.intervalVars[w].end, (Range{2, 12}));
}

// The two bounds written with the model's operators on an optional interval,
// presolved, then condensed.
TEST(SIntervalBoundsTest, PresolvedModelBoundsTheOptionalInterval) {
  BModel model;
  const auto c = [&model](std::int64_t v) { return model.intConstant(v); };
  // Nested calls are evaluated before the outer one, so operands exist in the model before the
  // expression that refers to them.
  const auto e = [&model](std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t x = model.createExpression(code);
    for (const std::uint32_t o : operands) model.addOperand(x, o);
    return x;
  };
  const std::uint32_t i = e(op::kOptionalInterval, {c(0), c(100)});
  // The first constraint bounds the start with the presence as the condition, the second the
  // length with its negation, so both directions of the if pass through the presolve.
  model.addConstraint(e(op::kIf, {e(op::kPresence, {i}), e(op::kGt, {e(op::kStart, {i}), c(5)}), c(1)}));
  // (Written with an or, the bound would be read whatever the presence, and
  // so would make the interval present.)
  model.addConstraint(e(op::kIf, {e(op::kNot, {e(op::kPresence, {i})}), c(1),
                                  e(op::kContains, {e(op::kRange, {c(3), c(7)}), e(op::kLength, {i})})}));
  model.addObjective(e(op::kPresence, {i}), ObjectiveDirection::Maximize);
  model.close();
  Preprocessor preprocessor(model);
  // The graph is made by convert, and the actions have to be appended before run carries them out.
  // The consistency check and the graph are read after that.
  preprocessor.convert(ConversionRequest{});
  preprocessor.appendActions({{PreprocessingAction::BoundsCalculator,
                               std::monostate{},
                               {{PreprocessingAction::RefineBoundsCalculator, std::monostate{}, {}},
                                {PreprocessingAction::InferBoundsCalculator, InferBoundsCalculatorSettings{true}, {}}}}});
  ActionProgress progress;
  preprocessor.run(progress);
  ASSERT_FALSE(preprocessor.isInconsistent());
  PDag& dag = preprocessor.pdag();
  SCondenser condenser(dag, {});
  ASSERT_TRUE(condenser.run());
  // Two variables are expected, with the decision at index 1. That index is used again below to
  // ask the translator for the engine interval.
  ASSERT_EQ(condenser.intervalVars.size(), 2u) << toString(dag);
  const SCondenser::IntervalVar& v = condenser.intervalVars[1];
  // The presence appears in the objective but nothing requires it, so neither constraint may make
  // the interval present.
  EXPECT_EQ(v.present, 0) << v.toString(condenser, true);
  EXPECT_EQ(v.start.lo, 6) << v.toString(condenser, true);
  EXPECT_EQ(v.length, (Range{3, 6})) << v.toString(condenser, true);
  ASSERT_EQ(dag.constraints().size(), 2u) << toString(dag);
  for (const std::uint32_t ct : dag.constraints()) EXPECT_TRUE(condenser.isCondensed(dag.node(ct))) << toString(dag);
  EXPECT_TRUE(condenser.cpNodes.empty());

  // The engine interval of the decision is made with the narrowed ranges.
  std::unique_ptr<SModel> engine = std::make_unique<SModel>();
  // The translator gets the preprocessor here, whereas the tests on hand-built graphs have none
  // and pass a null pointer.
  SchedulingTranslator translator(&preprocessor, condenser, engine, STranslatorSettings{});
  ASSERT_TRUE(translator.succeeded);
  SIntervalVar* interval = translator.intervalVarOf(1);
  ASSERT_NE(interval, nullptr);
  EXPECT_EQ(interval->domain.startMin, 6) << interval->domain.toString();
  EXPECT_EQ(interval->domain.lengthMin, 3) << interval->domain.toString();
  EXPECT_EQ(interval->domain.lengthMax, 6) << interval->domain.toString();
  EXPECT_EQ(interval->domain.present, 0) << interval->domain.toString();
}

// --- Into the engine ---

std::unique_ptr<SchedulingTranslator> translate(SCondenser& condenser, std::unique_ptr<SModel>& model) {
  // The model is handed back through the reference so that the caller owns it. Callers declare it
  // before the translator, which is therefore destroyed first. Run the condenser before calling
  // this.
  model = std::make_unique<SModel>();
  return std::make_unique<SchedulingTranslator>(nullptr, condenser, model, STranslatorSettings{});
}

TEST(SIntervalBoundsTest, ConditionalBoundReachesTheEngineInterval) {
  Graph g;
  const PNode i = g.interval(false);
  // Two separate constraints on one interval, one on the start and one on the length, have to meet
  // in the same variable and so in one engine interval.
  const PNode root = g.constraint(g.ifThen(g.presence(i), g.boolean(kind::kGt, {g.attribute(kind::kStart, i), g.constant(5)})));
  g.constraint(g.boolean(kind::kIf, {g.notOf(g.presence(i)), g.constant(1),
                                     g.boolean(kind::kContains, {g.range(3, 7), g.attribute(kind::kLength, i)})}));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  ASSERT_TRUE(condenser.isCondensed(root));
  std::unique_ptr<SModel> model;
  const auto translator = translate(condenser, model);
  ASSERT_TRUE(translator->succeeded);
  SIntervalVar* e = translator->intervalVarOf(condenser.intervalVarOf(SCondenser::VarKey(i)));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->domain.startMin, 6) << e->domain.toString();
  // The upper end was not bounded and must arrive as infinity, not as some finite limit set on the
  // way.
  EXPECT_EQ(e->domain.startMax, kPlusInf) << e->domain.toString();
  EXPECT_EQ(e->domain.lengthMin, 3) << e->domain.toString();
  EXPECT_EQ(e->domain.lengthMax, 6) << e->domain.toString();
  EXPECT_EQ(e->domain.present, 0);
  EXPECT_EQ(e->domain.absent, 0);
}

// An interval expression has no engine interval made from its variable:
// the bound node, built once the expression is translated, narrows it.
TEST(SIntervalBoundsTest, BoundNodeNarrowsTheEngineIntervalOfAnExpression) {
  Graph g;
  const PNode h = g.intervalExpression(false);
  const PNode start = g.attribute(kind::kStart, h);
  const PNode presence = g.presence(h);
  const PNode bound = g.boolean(kind::kGt, {start, g.constant(5)});
  // Evaluating these nodes cannot fail, so the translation takes them.
  for (const PNode n : {h, start, presence, bound}) g.dag.setFailableFlag(n.index, false);
  g.constraint(g.ifThen(presence, bound));
  SCondenser condenser(g.dag, {});
  ASSERT_TRUE(condenser.run());
  // Makes sure that the narrowing seen further down can come from the bound node, since an
  // expression has nothing else to carry it to the engine.
  ASSERT_EQ(boundNodes(condenser).size(), 1u);
  std::unique_ptr<SModel> model;
  const auto translator = translate(condenser, model);
  ASSERT_TRUE(translator->succeeded);
  EXPECT_EQ(translator->liftedCount, 0);
  // The expression must have been translated to an object of its own, which is what the bound node
  // then works on.
  ASSERT_TRUE(translator->hasNodeObject(h));
  SIntervalVar* e = translator->intervalVarOf(condenser.intervalVarOf(SCondenser::VarKey(h)));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->domain.startMin, 6) << e->domain.toString();
  // Narrowing the start must not turn the optional expression into a present one.
  EXPECT_EQ(e->domain.present, 0) << e->domain.toString();
}

// The node reads the variable when it is built: a present variable gives
// its presence and ranges, an absent one makes the engine interval absent.
TEST(SIntervalBoundsTest, BuildCopiesTheVariableAsItIsAtBuildTime) {
  for (const bool absent : {false, true}) {
    Graph g;
    const PNode i = g.interval(false);
    // Under the presence: read outright, the bound would make i present.
    g.constraint(g.ifThen(g.presence(i), g.boolean(kind::kGeq, {g.attribute(kind::kStart, i), g.constant(0)})));
    SCondenser condenser(g.dag, {});
    ASSERT_TRUE(condenser.run());
    std::unique_ptr<SModel> model;
    const auto translator = translate(condenser, model);
    ASSERT_TRUE(translator->succeeded);
    const std::uint32_t v = condenser.intervalVarOf(SCondenser::VarKey(i));
    SIntervalVar* e = translator->intervalVarOf(v);
    ASSERT_NE(e, nullptr);
    // Before the second build the engine interval is still optional, so a change of presence found
    // later is the work of that build.
    ASSERT_EQ(e->domain.present, 0);

    // The variable is changed after the translation. The engine interval still holds the old
    // domain, so the values checked below can only come from the node built by hand.
    SCondenser::IntervalVar& var = condenser.intervalVars[v];
    var.absent = absent ? 1 : 0;
    var.present = absent ? 0 : 1;
    // The three ranges already agree with each other: 2 + 1 = 3 for the smallest end and 10 + 4 =
    // 14 for the largest. Nothing can be tightened further, so the engine domain has to repeat
    // them exactly.
    var.start = {2, 10};
    var.length = {1, 4};
    var.end = {3, 14};
    CPNodeIntervalBoundCt node(condenser, v);
    EXPECT_TRUE(node.build(*translator));
    const SIntervalDomain& d = e->domain;
    if (absent) {
      EXPECT_EQ(d.absent, 1) << d.toString();
      // The ranges of an absent interval carry no meaning, so they are not compared.
      continue;
    }
    EXPECT_EQ(d.present, 1) << d.toString();
    EXPECT_EQ(d.startMin, 2);
    EXPECT_EQ(d.startMax, 10);
    EXPECT_EQ(d.lengthMin, 1);
    EXPECT_EQ(d.lengthMax, 4);
    EXPECT_EQ(d.endMin, 3);
    EXPECT_EQ(d.endMax, 14);
  }
}

}  // namespace sinterval_bounds_test
}  // namespace vorlan
