/*
 * Checks the simple temporal network behind the bounds calculator at three levels. Single start,
 * end and integer nodes are read and narrowed directly; then small graphs built through Graph are
 * propagated, and the bounds, trace text and arc counts are compared with values worked out by
 * hand; last, random difference systems are compared with brute force. The calculator writes its
 * results into the graph's own nodes and interval domains, so the tests read them back from there
 * after propagateOnly or run. run also needs a BoundsCalculatorState, in which it queues the
 * changed nodes. A TraceCapture has to exist before the calculator runs for its text to be caught.
 */
#include "presolve/bounds/StnCalculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/bounds/BoundsTestSupport.h"
#include "presolve/domains/IntervalDomain.h"

namespace vorlan {
namespace stn_calculator_test {

using bounds_test::Fixture;
using bounds_test::kInf;
using bounds_test::sameBounds;
using bounds_test::TraceCapture;

constexpr DoubleInterval kFree{-kInf, kInf};
// The void range is a 0/1 flag: 0 means present and 1 means void, so [0, 1] leaves the choice
// open.
constexpr DoubleInterval kPresent{0, 0};
constexpr DoubleInterval kOptional{0, 1};
constexpr DoubleInterval kVoid{1, 1};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The cast is unchecked, so x must be a node that carries an interval domain, such as an interval,
// hull or intersection node.
IntervalDomain& domainOf(PNode x) { return *static_cast<IntervalDomain*>(x.domain()); }

// Two empty ranges are equal whatever ends they hold. Otherwise the ends are compared exactly,
// which also works for infinite ends.
bool sameRange(DoubleInterval x, DoubleInterval b) {
  return x.isEmpty() ? b.isEmpty() : (x.lo == b.lo && x.hi == b.hi);
}

// Graphs built node by node over the bound-calculator fixture.
struct Graph : Fixture {
  PNode node(NodeKind k, std::initializer_list<PNode> operands, DoubleInterval bounds = kFree) {
    const PNode n = dag().addNode(k, subvalue::kInt);
    for (const PNode x : operands) n.addOperand(x);
    n.setBounds(bounds);
    n.setFailable(false);
    return n;
  }
  // The bounds stay at [0, 1]; it is addConstraint that asserts the relation. The other way to
  // assert one is to fix a plain node's bounds to {1, 1}, as the intervalEqFixedToTrue rule does.
  PNode constraint(NodeKind k, std::initializer_list<PNode> operands) {
    const PNode n = node(k, operands, {0, 1});
    dag().addConstraint(n);
    return n;
  }
  // x + c as a one-operand sum with constant part c.
  PNode shifted(PNode x, double c) {
    const PNode n = sum({x});
    dag().setValue(n.index, c);
    return n;
  }
  // Narrows the domain of a new interval node one range at a time. The results of the restrict
  // calls are not checked, so a test that passes contradictory ranges gets whatever domain they
  // leave.
  PNode interval(DoubleInterval start, DoubleInterval end, DoubleInterval length, DoubleInterval voidRange) {
    const PNode x = node(kind::kInterval, {});
    IntervalDomain& d = domainOf(x);
    d.restrictStart(x, start);
    d.restrictEnd(x, end);
    d.restrictLength(x, length);
    d.restrictVoid(x, voidRange);
    return x;
  }
};

// ---- the network nodes ----

TEST(StnCalculatorTest, IntNodesReadTheirBoundsInTheSaturatedEncoding) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    DoubleInterval bounds;
    std::int64_t lower;
    std::int64_t upper;
  };
  // Fractions are cut toward zero, so 2.7 reads as 2 and -2.7 as -2. Values too large for the
  // encoding read as its infinities, and empty bounds always read as the crossed pair 1, -1.
  const Case cases[] = {
      {{2.7, 9.2}, 2, 9},
      {{-2.7, 1e300}, -2, kIntPlusInfinity},
      {{-1e300, 0}, kIntMinusInfinity, 0},
      {{-kInf, kInf}, kIntMinusInfinity, kIntPlusInfinity},
      {DoubleInterval::empty(), 1, -1},
      {{kNaN, 3}, 1, -1},  // a NaN end makes the pair empty
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode x = g.integer(0, 0);
    // Replaces the [0, 0] given at creation rather than intersecting with it; otherwise {2.7, 9.2}
    // would come out empty.
    x.setBounds(c.bounds);
    const StnCalculator::StnIntNode n(x);
    EXPECT_EQ(n.lowerBound(), c.lower) << x.toString();
    EXPECT_EQ(n.upperBound(), c.upper) << x.toString();
  }
}

TEST(StnCalculatorTest, IntNodeSettersIntersectAndSayWhetherTheBoundsStayNonEmpty) {
  struct Case {
    bool lower;
    std::int64_t v;
    bool nonEmpty;
    DoubleInterval after;
  };
  // On [0, 10] a looser value such as a lower bound of -5 changes nothing and still returns true.
  // A lower bound of 11 crosses 10, so the bounds become empty and the setter returns false. An
  // undefined lower bound also empties the node, while an upper bound of plus infinity is merely
  // loose.
  const Case cases[] = {
      {true, 4, true, {4, 10}},   {true, -5, true, {0, 10}},       {true, 11, false, DoubleInterval::empty()},
      {false, 6, true, {0, 6}},   {false, -1, false, DoubleInterval::empty()},
      {true, kIntUndefined, false, DoubleInterval::empty()},
      {false, kIntPlusInfinity, true, {0, 10}},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode x = g.integer(0, 10);
    StnCalculator::StnIntNode n(x);
    EXPECT_EQ(c.lower ? n.setLowerBound(c.v) : n.setUpperBound(c.v), c.nonEmpty) << c.v;
    EXPECT_TRUE(sameBounds(x, c.after)) << c.v << ": " << x.toString();
  }
}

// Raising the lower bound to "upper + 1" would saturate at +inf and leave
// [+inf, +inf]: the contradiction must leave empty bounds whatever the upper
// bound.
TEST(StnCalculatorTest, AnInconsistentIntNodeGetsEmptyBoundsEvenWithAnInfiniteUpperBound) {
  for (const DoubleInterval bounds : {DoubleInterval{0, kInf}, DoubleInterval{0, 10}, kFree}) {
    Graph g;
    const PNode x = g.integer(bounds.lo, bounds.hi);
    StnCalculator::StnIntNode n(x);
    // Always false here: an integer decision has no void state that could absorb the
    // contradiction.
    EXPECT_FALSE(n.onInconsistent());
    EXPECT_TRUE(x.getBounds().isEmpty()) << x.toString();
    EXPECT_TRUE(x.isInconsistent());
  }
}

TEST(StnCalculatorTest, IntervalNodesFollowTheVoidRangeAndNarrowStartOrEnd) {
  struct Case {
    DoubleInterval voidRange;
    bool active;
    bool ignored;
    bool absorbs;  // onInconsistent leaves a void interval
  };
  // A present interval is active and cannot absorb a contradiction. An optional one is neither
  // active nor ignored, and absorbs it by turning void. A void one is ignored and stays void.
  const Case cases[] = {
      {kPresent, true, false, false},
      {kOptional, false, false, true},
      {kVoid, false, true, true},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode a = g.interval({0, 10}, {0, 20}, {0, kInf}, c.voidRange);
    StnCalculator::StnIntervalSNode s(a, domainOf(a));
    StnCalculator::StnIntervalENode e(a, domainOf(a));
    EXPECT_EQ(s.isActive(), c.active);
    EXPECT_EQ(e.isIgnored(), c.ignored);
    // Has to come after the two state checks, because it voids or empties the domain that both the
    // start node and the end node work on.
    EXPECT_EQ(e.onInconsistent(), c.absorbs) << domainOf(a).toString();
    EXPECT_EQ(domainOf(a).isEmpty(), !c.absorbs);
  }
  // Both nodes write to the same domain: the start node raises the start to [3, 10] and the end
  // node lowers the end to 15. The interval is still optional until setPresent fixes its void
  // range.
  Graph g;
  const PNode a = g.interval({0, 10}, {0, 20}, {0, kInf}, kOptional);
  StnCalculator::StnIntervalSNode s(a, domainOf(a));
  StnCalculator::StnIntervalENode e(a, domainOf(a));
  EXPECT_TRUE(s.setLowerBound(3));
  EXPECT_TRUE(e.setUpperBound(15));
  EXPECT_EQ(s.lowerBound(), 3);
  EXPECT_EQ(e.upperBound(), 15);
  EXPECT_TRUE(sameRange(domainOf(a).bounds().start, {3, 10})) << domainOf(a).toString();
  EXPECT_TRUE(s.setPresent());
  EXPECT_TRUE(s.isActive());
  // A present interval whose start bounds cross has an empty domain.
  EXPECT_FALSE(s.setLowerBound(11));
  EXPECT_TRUE(domainOf(a).isEmpty());
}

TEST(StnCalculatorTest, AnOptionalIntervalAbsorbsCrossingBoundsByBecomingVoid) {
  Graph g;
  const PNode a = g.interval({0, 10}, {0, 20}, {0, kInf}, kOptional);
  StnCalculator::StnIntervalSNode s(a, domainOf(a));
  // 11 is past the latest start 10. The setter still returns true, since the interval is optional
  // and becomes void; the same call on a present interval returns false.
  EXPECT_TRUE(s.setLowerBound(11));
  EXPECT_TRUE(s.isIgnored());
  EXPECT_TRUE(sameRange(domainOf(a).bounds().void_, kVoid)) << domainOf(a).toString();
}

// ---- detection and propagation ----

TEST(StnCalculatorTest, AGraphWithoutIntegerOrIntervalDecisionBuildsNothing) {
  Graph g;
  const PNode x = g.node(kind::kFloat, {}, {0, 10});
  const PNode y = g.node(kind::kFloat, {}, {0, 10});
  // The constraint is asserted, yet float decisions do not enter the network, so detection stops
  // early. An empty network counts as consistent.
  g.constraint(kind::kDoubleLeq, {x, y});
  TraceCapture capture(4);
  StnCalculator stn(g.dag());
  const StnCalculator::Propagation r = stn.propagateOnly();
  EXPECT_EQ(r.nbNodes, 0u);
  EXPECT_TRUE(r.consistent);
  EXPECT_EQ(capture.handler.text, "<pp...> Fast detection for STN failed.\n");
}

TEST(StnCalculatorTest, BeforeRaisesTheStartOfTheSecondIntervalAndQueuesTheChange) {
  Graph g;
  const PNode a = g.interval({0, 20}, {10, 30}, {0, kInf}, kPresent);
  const PNode b = g.interval({0, 40}, {0, 50}, {0, kInf}, kPresent);
  g.constraint(kind::kBefore, {a, b});
  BoundsCalculatorState state(g.preprocessor);
  TraceCapture capture(4);
  StnCalculator(g.dag()).run(state);
  // b may not start before a's earliest end, so its start goes from [0, 40] to [max(0, 10), 40] =
  // [10, 40].
  EXPECT_TRUE(sameRange(domainOf(b).bounds().start, {10, 40})) << domainOf(b).toString();
  // and a's end may not pass b's latest start
  EXPECT_TRUE(sameRange(domainOf(a).bounds().end, {10, 30})) << domainOf(a).toString();
  // The queue holds graph node indices, so a change to b's start is reported under the interval b
  // itself.
  EXPECT_TRUE(state.inQueue(b.index));
  EXPECT_TRUE(contains(capture.handler.text, "<pp...> Detection for STN after filtering:\n")) << capture.handler.text;
  // two length arcs each (the normalised lengths are at most 30 and 50) and the ordering
  EXPECT_TRUE(contains(capture.handler.text, "<pp...> \n<pp...> Stn graph has 4 nodes and 5 arcs\n"))
      << capture.handler.text;
}

// One relation rule each: the graph, the node and range to read after a
// propagation, and what the relation makes of it. An ordering that is not
// asserted (neither a constraint nor fixed to true) states nothing.
enum class Range { Bounds, Start, End };

struct RuleCase {
  const char* name;
  // Builds the graph and returns the node whose range is compared. It is a plain function pointer,
  // so the lambdas in the table cannot capture anything.
  PNode (*build)(Graph&);
  Range range;
  DoubleInterval expected;
};

// Start and End go through domainOf and therefore need a node with an interval domain; Bounds
// serves integer nodes.
DoubleInterval rangeOf(PNode n, Range r) {
  switch (r) {
    case Range::Start:
      return domainOf(n).bounds().start;
    case Range::End:
      return domainOf(n).bounds().end;
    default:
      return n.getBounds();
  }
}

const RuleCase kRuleCases[] = {
    {"startAsInteger",
     [](Graph& g) {
       const PNode a = g.interval({2, 5}, {0, 50}, {0, kInf}, kPresent);
       // The integer node stands for a's start, so the two ranges meet: [2, 5] and [3, 100] give
       // [3, 5]. Here the integer narrows the interval; the next case goes the other way.
       g.node(kind::kStart, {a}, {3, 100});
       return a;
     },
     Range::Start, {3, 5}},
    {"integerFromStart",
     [](Graph& g) {
       const PNode a = g.interval({2, 5}, {0, 50}, {0, kInf}, kPresent);
       return g.node(kind::kStart, {a}, {-100, 100});
     },
     Range::Bounds, {2, 5}},
    {"endAsInteger",
     [](Graph& g) {
       const PNode a = g.interval({0, 5}, {4, 9}, {0, kInf}, kPresent);
       // The end [4, 9] meets [0, 7], which leaves [4, 7].
       g.node(kind::kEnd, {a}, {0, 7});
       return a;
     },
     Range::End, {4, 7}},
    {"assertedIntervalEq",
     [](Graph& g) {
       const PNode a = g.interval({0, 5}, {0, 50}, {0, kInf}, kPresent);
       const PNode b = g.interval({3, 10}, {0, 50}, {0, kInf}, kPresent);
       // Equal intervals share their starts, so [0, 5] and [3, 10] both become [3, 5].
       g.constraint(kind::kIntervalEq, {a, b});
       return a;
     },
     Range::Start, {3, 5}},
    {"intervalEqFixedToTrue",
     [](Graph& g) {
       const PNode a = g.interval({0, 50}, {0, 20}, {0, kInf}, kPresent);
       const PNode b = g.interval({0, 50}, {10, 30}, {0, kInf}, kPresent);
       // Not added as a constraint, but its bounds are fixed to 1, which asserts it just as well.
       // The ends [0, 20] and [10, 30] meet in [10, 20].
       g.node(kind::kIntervalEq, {a, b}, {1, 1});
       return b;
     },
     Range::End, {10, 20}},
    {"intervalEqNotAsserted",
     [](Graph& g) {
       const PNode a = g.interval({0, 5}, {0, 50}, {0, kInf}, kPresent);
       const PNode b = g.interval({3, 10}, {0, 50}, {0, kInf}, kPresent);
       // With bounds [0, 1] the equality may still be false, so a keeps [0, 5] instead of
       // shrinking to [3, 5].
       g.node(kind::kIntervalEq, {a, b}, {0, 1});
       return a;
     },
     Range::Start, {0, 5}},
    {"beforeNotAsserted",
     [](Graph& g) {
       const PNode a = g.interval({0, 20}, {10, 30}, {0, kInf}, kPresent);
       const PNode b = g.interval({0, 40}, {0, 50}, {0, kInf}, kPresent);
       // These are the intervals for which an asserted ordering raises b's start to 10; undecided,
       // it has to leave the start at 0.
       g.node(kind::kBefore, {a, b}, {0, 1});
       return b;
     },
     Range::Start, {0, 40}},
    {"intervalContainsStart",
     [](Graph& g) {
       const PNode a = g.interval({2, 10}, {20, 30}, {0, kInf}, kPresent);
       const PNode b = g.interval({0, 10}, {0, 25}, {0, kInf}, kPresent);
       // b lies inside a, so it starts no earlier than a's earliest start: max(0, 2) = 2.
       g.constraint(kind::kIntervalContains, {a, b});
       return b;
     },
     Range::Start, {2, 10}},
    {"intervalContainsEnd",
     [](Graph& g) {
       const PNode a = g.interval({2, 10}, {20, 30}, {0, kInf}, kPresent);
       const PNode b = g.interval({0, 10}, {22, 25}, {0, kInf}, kPresent);
       // The same relation read from the other side: a ends no earlier than b's earliest end,
       // max(20, 22) = 22.
       g.constraint(kind::kIntervalContains, {a, b});
       return a;
     },
     Range::End, {22, 30}},
    {"intersectionStartsAfterItsOperands",
     [](Graph& g) {
       const PNode a = g.interval({4, 10}, {0, 50}, {0, kInf}, kPresent);
       const PNode b = g.interval({0, 10}, {0, 50}, {0, kInf}, kPresent);
       const PNode n = g.node(kind::kIntervalIntersection, {a, b});
       // Made present so that its bounds must hold; an optional interval could answer a
       // contradiction by becoming void. The earliest start is then max(4, 0) = 4.
       domainOf(n).requirePresent(n);
       return n;
     },
     Range::Start, {4, 50}},  // and it ends by b's end
    {"hullEndsAfterItsOperands",
     [](Graph& g) {
       const PNode a = g.interval({0, 10}, {0, 50}, {0, kInf}, kPresent);
       const PNode b = g.interval({0, 10}, {12, 50}, {0, kInf}, kPresent);
       const PNode n = g.node(kind::kHull, {a, b});
       // The hull's earliest end is max(0, 12) = 12. Its operands only push the end upwards, so
       // the upper end stays infinite.
       domainOf(n).requirePresent(n);
       return n;
     },
     Range::End, {12, kInf}},
};

TEST(StnCalculatorTest, EachRelationRuleNarrowsWhatItStates) {
  for (const RuleCase& c : kRuleCases) {
    Graph g;
    const PNode n = c.build(g);
    EXPECT_TRUE(StnCalculator(g.dag()).propagateOnly().consistent) << c.name;
    const DoubleInterval got = rangeOf(n, c.range);
    EXPECT_TRUE(sameRange(got, c.expected)) << c.name << ": [" << got.lo << ", " << got.hi << "]";
  }
}

TEST(StnCalculatorTest, VerbositySevenShowsTheRelationsBeforeFiltering) {
  // 6 and 7 lie on either side of the threshold, so the test pins the exact level at which the
  // text appears.
  for (const std::int32_t verbosity : {6, 7}) {
    Graph g;
    const PNode a = g.interval({0, 20}, {10, 30}, {0, kInf}, kPresent);
    const PNode b = g.interval({0, 40}, {0, 50}, {0, kInf}, kPresent);
    g.constraint(kind::kBefore, {a, b});
    TraceCapture capture(verbosity);
    (void)StnCalculator(g.dag()).propagateOnly();
    EXPECT_EQ(contains(capture.handler.text, "<pp...> Detection for STN before filtering:\n"), verbosity >= 7)
        << capture.handler.text;
  }
}

TEST(StnCalculatorTest, ContainsBoundsTheValueToTheInterval) {
  Graph g;
  const PNode a = g.interval({2, 5}, {6, 9}, {0, kInf}, kPresent);
  const PNode t = g.integer(-100, 100);
  g.constraint(kind::kContains, {a, t});
  EXPECT_TRUE(StnCalculator(g.dag()).propagateOnly().consistent);
  // The end of an interval is exclusive: the value is at least the earliest start 2 and at most
  // the latest end minus one, 9 - 1 = 8.
  EXPECT_TRUE(sameBounds(t, {2, 8})) << t.toString();
}

TEST(StnCalculatorTest, ARelationWithAnInfiniteOffsetGivesNoArc) {
  Graph g;
  const PNode x = g.integer(0, 10);
  const PNode n = g.shifted(x, kInf);  // x + inf == n
  n.setBounds({-5, 5});
  StnCalculator stn(g.dag());
  // buildGraph and propagateNetwork are called one by one here so that the arcs can be counted in
  // between; the network has to be built before it is propagated.
  EXPECT_TRUE(stn.buildGraph());
  EXPECT_EQ(stn.networkArcCount(), 0u);
  EXPECT_TRUE(stn.propagateNetwork());
  EXPECT_TRUE(sameBounds(x, {0, 10})) << x.toString();
  EXPECT_TRUE(sameBounds(n, {-5, 5})) << n.toString();
  // A finite offset does give the two arcs of the equality.
  Graph h;
  const PNode y = h.integer(0, 10);
  const PNode m = h.shifted(y, 3);
  StnCalculator finite(h.dag());
  EXPECT_TRUE(finite.buildGraph());
  // The equality y + 3 == m is two inequalities, y + 3 <= m and m - 3 <= y, with one arc each.
  // Propagation then carries [0, 10] over to [3, 13].
  EXPECT_EQ(finite.networkArcCount(), 2u);
  EXPECT_TRUE(finite.propagateNetwork());
  EXPECT_TRUE(sameBounds(m, {3, 13})) << m.toString();
}

TEST(StnCalculatorTest, TheHullOfTwoOrderedIntervalsIsAtLeastAsLongAsBoth) {
  Graph g;
  const PNode a = g.interval({0, 100}, {0, 100}, {3, kInf}, kPresent);
  const PNode b = g.interval({0, 100}, {0, 100}, {3, kInf}, kPresent);
  g.constraint(kind::kBefore, {a, b});
  const PNode h = g.node(kind::kHull, {a, b});
  domainOf(h).requirePresent(h);
  BoundsCalculatorState state(g.preprocessor);
  StnCalculator stn(g.dag());
  stn.run(state);
  ASSERT_EQ(stn.hulls().size(), 1u);
  // Each interval is at least 3 long and they do not overlap, so the hull spans at least 3 + 3 =
  // 6. The check is one-sided because a tighter bound would be right too.
  EXPECT_GE(domainOf(h).bounds().length.lo, 6) << domainOf(h).toString();
  EXPECT_TRUE(state.inQueue(h.index));
}

TEST(StnCalculatorTest, AVoidIntervalIsIgnoredAndGetsNoLengthRelations) {
  Graph g;
  const PNode a = g.interval(DoubleInterval::empty(), DoubleInterval::empty(), DoubleInterval::empty(), kVoid);
  const PNode b = g.interval({0, 40}, {0, 50}, {2, 10}, kPresent);
  g.constraint(kind::kBefore, {a, b});
  StnCalculator stn(g.dag());
  EXPECT_TRUE(stn.propagateOnly().consistent);
  // b's two length arcs and the ordering; none for a's length
  EXPECT_EQ(stn.networkArcCount(), 3u);
  // The void interval still has its start node in the network; it is marked as ignored rather than
  // left out. refsOf gives the position in nodes().
  EXPECT_TRUE(stn.nodes()[stn.refsOf(a.index).start]->isIgnored());
  // The ordering with the void a has no effect on b's start. Only b's own length counts: its
  // earliest end rises to 0 + 2 = 2, and its latest end stays at 40 + 10 = 50.
  EXPECT_TRUE(sameRange(domainOf(b).bounds().start, {0, 40})) << domainOf(b).toString();
  EXPECT_TRUE(sameRange(domainOf(b).bounds().end, {2, 50})) << domainOf(b).toString();
}

// x < y and y <= x over [0, +inf): the positive cycle must leave a node
// with empty bounds for the preprocessor to see.
TEST(StnCalculatorTest, APositiveCycleThroughUnboundedIntegersEmptiesANode) {
  Graph g;
  const PNode x = g.integer(0, kInf);
  const PNode y = g.integer(0, kInf);
  // Over integers this is x + 1 <= y. Together with y <= x each trip round the cycle raises the
  // lower bounds by 1, and with infinite upper bounds they would never cross, so the cycle itself
  // has to be recognised.
  g.constraint(kind::kLt, {x, y});
  g.constraint(kind::kLeq, {y, x});
  StnCalculator stn(g.dag());
  const StnCalculator::Propagation r = stn.propagateOnly();
  EXPECT_EQ(r.nbNodes, 2u);
  EXPECT_FALSE(r.consistent);
  // Either node may be the one that is emptied; which of them depends on the order of propagation.
  EXPECT_TRUE(x.isInconsistent() || y.isInconsistent()) << x.toString() << "\n" << y.toString();
}

TEST(StnCalculatorTest, ARunStartsFromAnEmptyNetwork) {
  Graph g;
  const PNode a = g.interval({0, 20}, {10, 30}, {0, kInf}, kPresent);
  const PNode b = g.interval({0, 40}, {0, 50}, {0, kInf}, kPresent);
  g.constraint(kind::kBefore, {a, b});
  StnCalculator stn(g.dag());
  // The second pass reuses the same calculator. If the network were not cleared first, the counts
  // would double to 8 nodes and 10 arcs.
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(stn.propagateOnly().consistent);
    EXPECT_EQ(stn.networkNodeCount(), 4u);
    EXPECT_EQ(stn.network().nodes().size(), 4u);
    EXPECT_EQ(stn.network().arcs().size(), 5u);
  }
}

// ---- oracle: random difference systems between integer decisions ----

struct Difference {
  // i and j are positions in Instance::domains, and randomInstance makes sure that they differ.
  int i;
  int j;
  int c;
  bool equality;  // x_i + c == x_j, else x_i + c <= x_j
};

struct Instance {
  std::vector<std::pair<int, int>> domains;
  std::vector<Difference> differences;

  // Printed with a failed check, so that the failing system can be read and rebuilt by hand.
  std::string text() const {
    std::ostringstream os;
    for (std::size_t k = 0; k < domains.size(); ++k) {
      os << "x" << k << " in [" << domains[k].first << ", " << domains[k].second << "]\n";
    }
    for (const Difference& d : differences) {
      os << "x" << d.i << " + " << d.c << (d.equality ? " == " : " <= ") << "x" << d.j << "\n";
    }
    return os.str();
  }
};

Instance randomInstance(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(2, 4), low(-3, 3), width(0, 5), offset(-4, 4), coin(0, 3);
  Instance instance;
  const int n = count(rng);
  for (int k = 0; k < n; ++k) {
    const int lo = low(rng);
    // The width is never negative, so each domain holds at least one value; a width of 0 gives a
    // fixed decision.
    instance.domains.emplace_back(lo, lo + width(rng));
  }
  const int m = std::uniform_int_distribution<int>(1, 5)(rng);
  std::uniform_int_distribution<int> pick(0, n - 1);
  for (int k = 0; k < m; ++k) {
    const int i = pick(rng);
    int j = pick(rng);
    // Keeps a decision from being related to itself. There are at least two decisions, so the next
    // one, wrapping from n - 1 to 0, is a different one.
    if (j == i) j = (i + 1) % n;
    // About one difference in four is an equality. The same pair may be drawn more than once, also
    // in opposite directions, which yields cycles and systems without a solution.
    instance.differences.push_back({i, j, offset(rng), coin(rng) == 0});
  }
  return instance;
}

// For every decision the smallest and largest value of a feasible point;
// empty when there is none.
std::vector<std::pair<int, int>> feasibleRanges(const Instance& instance) {
  const std::size_t n = instance.domains.size();
  // The pair {1, -1} is only a filler: the first feasible point overwrites it, and without one the
  // whole vector is cleared.
  std::vector<std::pair<int, int>> ranges(n, {1, -1});
  std::vector<int> x(n);
  bool any = false;
  // Tries every point of the domains by recursion, one decision per level. The lambda receives
  // itself as self because it cannot name itself in its own body. With at most 4 decisions of 6
  // values there are no more than 6^4 = 1296 points.
  const auto visit = [&](auto&& self, std::size_t k) -> void {
    if (k == n) {
      for (const Difference& d : instance.differences) {
        const int lhs = x[d.i] + d.c;
        if (d.equality ? lhs != x[d.j] : lhs > x[d.j]) return;
      }
      for (std::size_t v = 0; v < n; ++v) {
        // The first feasible point sets both ends of each range, and later ones only widen them.
        ranges[v] = any ? std::pair{std::min(ranges[v].first, x[v]), std::max(ranges[v].second, x[v])}
                        : std::pair{x[v], x[v]};
      }
      any = true;
      return;
    }
    // x[k] is itself the loop variable, so the deepest level sees the complete current point in x.
    for (x[k] = instance.domains[k].first; x[k] <= instance.domains[k].second; ++x[k]) self(self, k + 1);
  };
  visit(visit, 0);
  // An empty vector is the sign for no solution. It cannot be confused with a result, since an
  // instance has at least two decisions.
  if (!any) ranges.clear();
  return ranges;
}

// Difference systems are exactly what the network decides: the bounds
// after propagation are the feasible ranges, and a system without a
// feasible point is found inconsistent.
TEST(StnCalculatorTest, OracleBoundsOfRandomDifferenceSystemsAreExact) {
  // The fixed seed makes the rounds repeat from run to run, so a reported round number leads back
  // to the same system.
  std::mt19937 rng(20261217);
  for (int round = 0; round < 300; ++round) {
    const Instance instance = randomInstance(rng);
    Graph g;
    std::vector<PNode> x;
    for (const auto& [lo, hi] : instance.domains) x.push_back(g.integer(lo, hi));
    for (const Difference& d : instance.differences) {
      // The left side x_i + c becomes a sum node of its own, so the network also has to carry
      // bounds through these helper nodes.
      const PNode lhs = g.shifted(x[d.i], d.c);
      g.constraint(d.equality ? kind::kEq : kind::kLeq, {lhs, x[d.j]});
    }
    const StnCalculator::Propagation r = StnCalculator(g.dag()).propagateOnly();
    const std::vector<std::pair<int, int>> expected = feasibleRanges(instance);
    if (expected.empty()) {
      EXPECT_FALSE(r.consistent) << "round " << round << "\n" << instance.text();
      // Without a feasible point there are no ranges to compare.
      continue;
    }
    ASSERT_TRUE(r.consistent) << "round " << round << "\n" << instance.text();
    for (std::size_t k = 0; k < x.size(); ++k) {
      const DoubleInterval want{static_cast<double>(expected[k].first), static_cast<double>(expected[k].second)};
      // Exact equality is asked for: bounds that are too wide fail as well as bounds that cut off
      // a feasible value.
      EXPECT_TRUE(sameBounds(x[k], want)) << "round " << round << ", x" << k << ": " << x[k].toString() << "\n"
                                          << instance.text();
    }
  }
}

}  // namespace
}  // namespace vorlan
