/*
 * Checks how the bounds or the domain of a node narrow the operands it reads, for intervals,
 * counts, indices, lists, sets and families of them. A test builds a graph through Graph, narrows
 * some records, calls propagate on one node and reads the operands' domains, which are changed in
 * place. The table tests state exact ranges. Two random tests enumerate small operand values
 * before or around the propagation and check that no point the node allows is lost and that an
 * infeasible result leaves no such point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace domain_rules_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr DoubleInterval kFree{-kInf, kInf};
constexpr DoubleInterval kEmpty{1, -1};
constexpr auto kConsistent = PropagationResult::Consistent;
constexpr auto kInfeasible = PropagationResult::Infeasible;

using Values = std::vector<std::int64_t>;

std::string rangeText(DoubleInterval b) {
  std::ostringstream out;
  out << "[" << b.lo << ", " << b.hi << "]";
  return out.str();
}

// Two empty ranges count as equal whatever their ends are, so a rule may empty a range in its own
// way and still match kEmpty.
void expectRange(DoubleInterval actual, DoubleInterval expected, const std::string& what) {
  const bool same = (actual.isEmpty() && expected.isEmpty()) || (actual.lo == expected.lo && actual.hi == expected.hi);
  EXPECT_TRUE(same) << what << " is " << rangeText(actual) << ", expected " << rangeText(expected);
}

// A graph built node by node; every node made here is not failable unless
// asked.
struct Graph {
  PDag dag;

  // The node kind follows the subvalue type: float makes a float decision and the other types an
  // integer one.
  PNode scalar(DoubleInterval b, SubValueType s = subvalue::kInt) {
    const PNode x = dag.addNode(s == subvalue::kFloat ? kind::kFloat : kind::kInteger, s);
    x.setFailable(false);
    x.setBounds(b);
    return x;
  }

  PNode constant(double v) { return dag.addFloatConstant(v); }

  // For nodes whose value is an interval, a set or an array, the bounds usually stay free and the
  // test narrows the node's own domain afterwards.
  PNode node(NodeKind k, std::initializer_list<PNode> operands, DoubleInterval b = kFree, bool failable = false) {
    const PNode n = dag.addNode(k, subvalue::kInt);
    for (PNode x : operands) n.addOperand(x);
    n.setFailable(failable);
    n.setBounds(b);
    return n;
  }

  // An interval decision with its record narrowed to the four ranges.
  PNode interval(DoubleInterval start, DoubleInterval end, DoubleInterval length, DoubleInterval present) {
    const PNode x = node(kind::kInterval, {});
    narrowRecord(x, start, end, length, present);
    return x;
  }

  // The ranges intersect what the record already holds, one after another. The domain also relates
  // start, end and length, so the record can end up narrower than the four arguments, or empty
  // when they contradict each other.
  static void narrowRecord(PNode x, DoubleInterval start, DoubleInterval end, DoubleInterval length,
                           DoubleInterval voidRange) {
    IntervalDomain& d = *static_cast<IntervalDomain*>(x.domain());
    d.restrictStart(x, start);
    d.restrictEnd(x, end);
    d.restrictLength(x, length);
    d.restrictVoid(x, voidRange);
  }

  // A list or set decision over 0 .. n - 1.
  PNode collection(NodeKind k, std::int64_t n, const Values& in = {}, const Values& out = {},
                   DoubleInterval count = kFree) {
    const PNode c = node(k, {});
    // The size is given to the data set and to the domain, and the two must agree. The domain is
    // initialised before values are recorded in it, and the count comes last.
    static_cast<DomainSizeDataSet*>(c.dataSet())->domainSize = n;
    auto& d = *static_cast<DecisionCollectionDomain*>(c.domain());
    d.init(n);
    d.addInAll(c, in);
    d.addOutAll(c, out);
    d.restrictCount(c, count);
    return c;
  }

  PNode constArray(std::initializer_list<double> values) {
    const PNode a = node(kind::kConstArray, {});
    for (double v : values) a.addCoefficient(v);
    return a;
  }

  // The family's n is independent of its collections' sizes: a family over 10 values may have a
  // member over just 3.
  PNode family(std::int64_t n, std::initializer_list<PNode> collections) {
    const PNode f = node(kind::kCollectionFamily, collections);
    static_cast<DomainSizeDataSet*>(f.dataSet())->domainSize = n;
    familyDomain(f).init(n);
    return f;
  }

  static IntervalDomain& intervalDomain(PNode x) { return *static_cast<IntervalDomain*>(x.domain()); }
  static const IntervalBounds& record(PNode x) { return intervalDomain(x).bounds(); }
  static CollectionDomain& collectionDomain(PNode x) { return *static_cast<CollectionDomain*>(x.domain()); }
  static CollectionFamilyDomain& familyDomain(PNode x) { return *static_cast<CollectionFamilyDomain*>(x.domain()); }
};

// The guard lives for this one call, so the rules run with downward rounding while building and
// checking stay outside it.
PropagationResult propagate(PNode n) {
  RoundingModeGuard guard(RoundingModeGuard::kDownward);
  return n.propagateOperandBounds();
}

// --- Interval kinds ---

TEST(DomainRulesTest, StartEndAndLengthNarrowTheMatchingRange) {
  struct Case {
    const char* name;
    NodeKind kind;
    bool failable;
    DoubleInterval node;
    PropagationResult result;
    // A pointer to the member lets one table check the start, the end, the length or the void
    // range.
    DoubleInterval IntervalBounds::*range;
    DoubleInterval rangeAfter;
    DoubleInterval voidAfter;
  };
  // A node that cannot fail needs a present interval, so void becomes [0, 0]; a failable one
  // leaves presence open. With empty bounds a failable node can just fail, which here means an
  // absent interval and a consistent result, while a node that cannot fail has no way out and is
  // infeasible.
  const Case cases[] = {
      {"start of a present interval", kind::kStart, false, {3, 8}, kConsistent, &IntervalBounds::start, {3, 8}, {0, 0}},
      {"failable start leaves presence open", kind::kStart, true, {3, 8}, kConsistent, &IntervalBounds::start, {3, 8},
       {0, 1}},
      {"end", kind::kEnd, false, {5, 7}, kConsistent, &IntervalBounds::end, {5, 7}, {0, 0}},
      {"length", kind::kLength, false, {2, 4}, kConsistent, &IntervalBounds::length, {2, 4}, {0, 0}},
      {"empty node", kind::kStart, false, kEmpty, kInfeasible, &IntervalBounds::void_, kEmpty, kEmpty},
      {"empty failable node makes the interval absent", kind::kStart, true, kEmpty, kConsistent,
       &IntervalBounds::start, kEmpty, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    // Presence is open at first, so a void range of [0, 0] afterwards is due to the rule.
    const PNode x = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
    const PNode n = g.node(c.kind, {x}, c.node, c.failable);
    EXPECT_EQ(propagate(n), c.result);
    expectRange(Graph::record(x).*c.range, c.rangeAfter, "range");
    expectRange(Graph::record(x).void_, c.voidAfter, "void");
  }
}

TEST(DomainRulesTest, AnEmptiedOperandIsInfeasibleUnlessBothItAndTheNodeMayFail) {
  struct Case {
    bool nodeFailable;
    bool operandFailable;
    PropagationResult result;
  };
  const Case cases[] = {
      {false, false, kInfeasible},
      {false, true, kInfeasible},
      {true, false, kInfeasible},
      {true, true, kConsistent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nodeFailable) + std::to_string(c.operandFailable));
    Graph g;
    // The interval is present and starts in [0, 2], while the node asks for [5, 8], so the
    // intersection is empty in each of the four cases; just the two failable flags decide the
    // result.
    const PNode x = g.interval({0, 2}, {0, 20}, {0, 20}, {0, 0});
    x.setFailable(c.operandFailable);
    EXPECT_EQ(propagate(g.node(kind::kStart, {x}, {5, 8}, c.nodeFailable)), c.result);
    EXPECT_TRUE(Graph::intervalDomain(x).isEmpty());
  }
}

TEST(DomainRulesTest, PresenceFixesVoid) {
  struct Case {
    DoubleInterval node;
    PropagationResult result;
    DoubleInterval voidAfter;
  };
  // Void is the opposite of presence: a node fixed to 1 gives void 0 and a node fixed to 0 gives
  // void 1. A node that may be either teaches nothing.
  const Case cases[] = {
      {{1, 1}, kConsistent, {0, 0}},
      {{0, 0}, kConsistent, {1, 1}},
      {{0, 1}, kConsistent, {0, 1}},
      {kEmpty, kInfeasible, kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rangeText(c.node));
    Graph g;
    const PNode x = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
    const PNode n = g.node(kind::kPresence, {x}, c.node);
    EXPECT_EQ(propagate(n), c.result);
    expectRange(Graph::record(x).void_, c.voidAfter, "void");
  }
}

TEST(DomainRulesTest, BeforeOrdersEndAndStart) {
  struct Case {
    const char* name;
    bool failable;
    DoubleInterval xVoid;
    DoubleInterval xEnd;
    double fixed;
    DoubleInterval xEndAfter;
    DoubleInterval yStartAfter;
  };
  // The relation is x.end <= y.start. If it holds, y.start <= 10 caps x.end at 10, and x.end >= 8
  // lifts y.start to 8. If it fails, x.end > y.start >= 5, so x.end is at least 6 in whole
  // numbers. An optional x under a failable node may be absent, so its end says nothing about y,
  // while y, which is surely present, still bounds x.
  const Case cases[] = {
      {"holds", false, {0, 0}, {0, 20}, 1, {0, 10}, {5, 10}},
      {"fails", false, {0, 0}, {0, 20}, 0, {6, 20}, {5, 10}},
      {"holds, x ends late", false, {0, 0}, {8, 20}, 1, {8, 10}, {8, 10}},
      {"failable node: an optional x does not bind y", true, {0, 1}, {8, 20}, 1, {8, 10}, {5, 10}},
      {"fails, x optional and failable node", true, {0, 1}, {0, 20}, 0, {6, 20}, {5, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode x = g.interval({0, 20}, c.xEnd, {0, 20}, c.xVoid);
    const PNode y = g.interval({5, 10}, {5, 30}, {0, 30}, {0, 0});
    const PNode n = g.node(kind::kBefore, {x, y}, {c.fixed, c.fixed}, c.failable);
    EXPECT_EQ(propagate(n), kConsistent);
    expectRange(Graph::record(x).end, c.xEndAfter, "x.end");
    expectRange(Graph::record(y).start, c.yStartAfter, "y.start");
    // Under a failable node the rule must not force x to be present, so its void range stays as
    // given.
    expectRange(Graph::record(x).void_, c.failable ? c.xVoid : DoubleInterval{0, 0}, "x.void");
  }
}

TEST(DomainRulesTest, IntervalEqMakesBothRecordsMeet) {
  Graph g;
  const PNode x = g.interval({0, 5}, {10, 20}, {0, 30}, {0, 1});
  const PNode y = g.interval({3, 9}, {12, 25}, {0, 30}, {0, 1});
  // Start becomes [0, 5] with [3, 9], so [3, 5], and end becomes [12, 20]. The length then follows
  // from the ends: at least 12 - 5 = 7 and at most 20 - 3 = 17. Both intervals become present
  // because the node cannot fail.
  const PNode n = g.node(kind::kIntervalEq, {x, y}, {1, 1});
  EXPECT_EQ(propagate(n), kConsistent);
  for (PNode v : {x, y}) {
    expectRange(Graph::record(v).start, {3, 5}, "start");
    expectRange(Graph::record(v).end, {12, 20}, "end");
    expectRange(Graph::record(v).length, {7, 17}, "length");
    expectRange(Graph::record(v).void_, {0, 0}, "void");
  }
}

TEST(DomainRulesTest, RangeBoundsItsEnds) {
  struct Case {
    const char* name;
    DoubleInterval voidRange;
    DoubleInterval b;
    DoubleInterval aAfter;
    DoubleInterval bAfter;
  };
  // A present range has a as its start and b as its end. A void one needs a > b, since equal ends
  // give an empty but present interval. With b in [0, 10] that means a >= 1 and b <= 9. When both
  // are possible each operand gets the hull of the two: a is in [2, 4] or [4, 10], so [2, 10], and
  // b is in [5, 6] or [3, 9], so [3, 9].
  const Case cases[] = {
      {"present", {0, 0}, {0, 10}, {2, 4}, {5, 6}},
      {"present or void", {0, 1}, {3, 10}, {2, 10}, {3, 9}},
      {"void", {1, 1}, {0, 10}, {1, 10}, {0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode a = g.scalar({0, 10});
    const PNode b = g.scalar(c.b);
    const PNode n = g.node(kind::kRange, {a, b});
    Graph::narrowRecord(n, {2, 4}, {5, 6}, kFree, c.voidRange);
    EXPECT_EQ(propagate(n), kConsistent);
    expectRange(a.getBounds(), c.aAfter, "a");
    expectRange(b.getBounds(), c.bAfter, "b");
  }
}

TEST(DomainRulesTest, IntervalIntersectionAndHullBoundTheirOperands) {
  Graph g;
  const PNode x = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
  const PNode y = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
  const PNode inter = g.node(kind::kIntervalIntersection, {x, y});
  // An intersection starts at the latest start and ends at the earliest end. So neither operand
  // may start after 6 or end before 8, and both must be present; the lower bound 4 on the start
  // binds just one of them, so it narrows neither.
  Graph::narrowRecord(inter, {4, 6}, {8, 9}, {3, 5}, {0, 0});
  EXPECT_EQ(propagate(inter), kConsistent);
  for (PNode v : {x, y}) {
    expectRange(Graph::record(v).start, {0, 6}, "start");
    expectRange(Graph::record(v).end, {8, 20}, "end");
    expectRange(Graph::record(v).void_, {0, 0}, "void");
  }

  const PNode z = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
  const PNode hull = g.node(kind::kHull, {z});
  // An operand lies inside its hull, so its start and its end both fall in [4, 9] and its length
  // is at most 5. It may still be absent, because the hull may be.
  Graph::narrowRecord(hull, {4, 6}, {8, 9}, {3, 5}, {0, 1});
  EXPECT_EQ(propagate(hull), kConsistent);
  expectRange(Graph::record(z).start, {4, 9}, "start within the hull");
  expectRange(Graph::record(z).end, {4, 9}, "end within the hull");
  expectRange(Graph::record(z).length, {0, 5}, "length within the hull");
  expectRange(Graph::record(z).void_, {0, 1}, "void");

  const PNode w = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
  const PNode absentHull = g.node(kind::kHull, {w});
  Graph::intervalDomain(absentHull).requireAbsent(absentHull);
  EXPECT_EQ(propagate(absentHull), kConsistent);
  expectRange(Graph::record(w).void_, {1, 1}, "an absent hull has absent operands");
}

TEST(DomainRulesTest, AtIntervalWalksFixedIndicesToTheElement) {
  Graph g;
  const PNode a = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
  const PNode b = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
  const PNode array = g.node(kind::kIntervalArray, {a, b});
  // The array has two elements, so just 0 and 1 of this range are valid. They are enough to clip
  // the index but not to tell which element is read.
  const PNode index = g.scalar({-5, 1});
  const PNode at = g.node(kind::kAtInterval, {array, index});
  Graph::narrowRecord(at, {2, 3}, kFree, kFree, {0, 0});
  EXPECT_EQ(propagate(at), kConsistent);
  expectRange(index.getBounds(), {0, 1}, "index within the array");
  expectRange(Graph::record(b).start, {0, 10}, "an unknown index reaches no element");

  // With the index fixed, the same node now passes its record on to b alone.
  index.setBounds({1, 1});
  EXPECT_EQ(propagate(at), kConsistent);
  expectRange(Graph::record(b).start, {2, 3}, "the element read takes the node's record");
  expectRange(Graph::record(b).void_, {0, 0}, "void");
  expectRange(Graph::record(a).start, {0, 10}, "other elements stay");

  // No index in [2, 4] exists in an array of two, and the node cannot fail, so the index is
  // emptied and the result is infeasible.
  const PNode beyond = g.scalar({2, 4});
  const PNode outside = g.node(kind::kAtInterval, {array, beyond});
  EXPECT_EQ(propagate(outside), kInfeasible);
  expectRange(beyond.getBounds(), kEmpty, "no valid index");
}

// Counts the domain narrowings heard.
struct CountingListener final : PDomainListener {
  void onDomainChanged(PNode) override { ++calls; }
  int calls = 0;
};

TEST(DomainRulesTest, OnlyAnActualNarrowingIsHeard) {
  Graph g;
  CountingListener heard;
  g.dag.domainManagers().addListener(&heard);
  const PNode x = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
  const PNode list = g.collection(kind::kList, 10, {}, {}, {0, 4});
  // The order matters for the two nodes on the list: the read leaves its count at [1, 4], so the
  // count node's [2, 3] still has something to narrow.
  const PNode nodes[] = {g.node(kind::kStart, {x}, {3, 8}),
                         g.node(kind::kAt, {list, g.scalar(kFree)}, {3, 3}),
                         g.node(kind::kCount, {list}, {2, 3})};
  for (PNode n : nodes) {
    SCOPED_TRACE(kernelKindName(n.type()));
    // This drops the calls heard while the graph was built and while earlier nodes were
    // propagated.
    heard.calls = 0;
    EXPECT_EQ(propagate(n), kConsistent);
    EXPECT_GT(heard.calls, 0);
    // The second run starts from the result of the first, so a rule that announced a change
    // without making one would be caught here.
    heard.calls = 0;
    EXPECT_EQ(propagate(n), kConsistent);
    EXPECT_EQ(heard.calls, 0) << "nothing left to narrow";
  }
  g.dag.domainManagers().removeListener(&heard);
}

// --- Counts and indices ---

TEST(DomainRulesTest, CountRestrictsTheCountedOperand) {
  Graph g;
  const PNode x = g.interval({0, 10}, {0, 20}, {0, 20}, {0, 1});
  // An absent interval counts as 0, so a count of at least 1 also proves presence.
  EXPECT_EQ(propagate(g.node(kind::kCount, {x}, {1, 3})), kConsistent);
  expectRange(Graph::record(x).length, {1, 3}, "length");
  expectRange(Graph::record(x).void_, {0, 0}, "a positive count marks the interval present");

  const PNode s = g.collection(kind::kSet, 10);
  EXPECT_EQ(propagate(g.node(kind::kCount, {s}, {2, 4})), kConsistent);
  expectRange(Graph::collectionDomain(s).count(), {2, 4}, "set count");

  // The set already holds three values, so no count up to 2 is possible.
  const PNode full = g.collection(kind::kSet, 3, {0, 1, 2});
  EXPECT_EQ(propagate(g.node(kind::kCount, {full}, {0, 2})), kInfeasible);
}

TEST(DomainRulesTest, AtKeepsTheIndexWithinTheArray) {
  struct Case {
    const char* name;
    NodeKind kind;
    int arrayKind;  // 0 const_array of 5, 1 const_array of none, 2 compact of 7, 3 array of 3
    DoubleInterval index;
    PropagationResult result;
    DoubleInterval indexAfter;
  };
  // The valid indices end at size - 1: 4 for five coefficients and 6 for the compact array, whose
  // steps have lengths 3 and 4. Without elements no index is left. The failable node may read out
  // of range and simply fail, so its index stays free. The values do not narrow the index: the
  // compact array holds just 1 and 9, yet bounds [2, 3] are consistent.
  const Case cases[] = {
      {"const array", kind::kAt, 0, kFree, kConsistent, {0, 4}},
      {"empty const array", kind::kAt, 1, kFree, kInfeasible, kEmpty},
      {"compact array", kind::kAt, 2, {-3, 30}, kConsistent, {0, 6}},
      {"array of scalars", kind::kAtScalarArray, 3, {1, 1}, kConsistent, {1, 1}},
      {"failable node", kind::kAt, 0, kFree, kConsistent, kFree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    PNode a;
    std::vector<PNode> elements;
    switch (c.arrayKind) {
      case 0: a = g.constArray({1, 2, 3, 4, 5}); break;
      case 1: a = g.constArray({}); break;
      case 2: {
        a = g.node(kind::kCompactArray, {});
        auto& data = static_cast<CompactArrayDataSet<std::int64_t>*>(a.dataSet())->array;
        data.appendStep(3, 1);
        data.appendStep(4, 9);
        break;
      }
      default:
        for (int k = 0; k < 3; ++k) elements.push_back(g.scalar({0, 10}));
        a = g.node(kind::kArray, {elements[0], elements[1], elements[2]});
        break;
    }
    const PNode i = g.scalar(c.index);
    // The failable flag is taken from the case's name, so renaming that row would change what it
    // tests.
    const PNode n = g.node(c.kind, {a, i}, {2, 3}, std::string(c.name) == "failable node");
    EXPECT_EQ(propagate(n), c.result);
    expectRange(i.getBounds(), c.indexAfter, "index");
    // Just the array of scalars has operands to narrow. With the index fixed at 1, that element
    // alone takes the node's [2, 3].
    if (!elements.empty()) {
      expectRange(elements[1].getBounds(), {2, 3}, "the element read");
      expectRange(elements[0].getBounds(), {0, 10}, "another element");
    }
  }
}

TEST(DomainRulesTest, AtOnAListPlacesTheValueRead) {
  Graph g;
  const PNode list = g.collection(kind::kList, 10, {}, {}, {0, 4});
  const PNode i = g.scalar(kFree);
  // A read that cannot fail needs a non-empty list, so the count rises to [1, 4], and with at most
  // 4 elements the last index is 3. The fixed result 3 must be in the list, although its position
  // is still open.
  EXPECT_EQ(propagate(g.node(kind::kAt, {list, i}, {3, 3})), kConsistent);
  const CollectionDomain& d = Graph::collectionDomain(list);
  expectRange(d.count(), {1, 4}, "count");
  expectRange(i.getBounds(), {0, 3}, "index");
  EXPECT_TRUE(d.isIn(3));

  i.setBounds({2, 2});
  EXPECT_EQ(propagate(g.node(kind::kAt, {list, i}, {5, 5})), kConsistent);
  expectRange(d.positionRange(5), {2, 2}, "a known index places the value");

  const PNode other = g.collection(kind::kList, 10, {}, {}, {0, 4});
  const PNode j = g.scalar({-3, 10});
  // Here the value read may be any of 0 .. 9, so no value is recorded, but the index and the count
  // are still narrowed.
  EXPECT_EQ(propagate(g.node(kind::kAt, {other, j}, {0, 9})), kConsistent);
  expectRange(j.getBounds(), {0, 3}, "index of an unknown value");
  expectRange(Graph::collectionDomain(other).count(), {1, 4}, "the list is not empty");
}

TEST(DomainRulesTest, IndexOfPlacesOrExcludesAFixedValue) {
  struct Case {
    DoubleInterval node;
    bool in;
    bool out;
    DoubleInterval position;
  };
  // A fixed -1 means not in the list, a fixed 2 means in it at position 2, and [0, 5] proves
  // membership because each value in it is a position. [-1, 5] leaves both open, and the rule
  // records nothing for -3. An empty position in a row means that the position is not checked.
  const Case cases[] = {
      {{-1, -1}, false, true, kEmpty},
      {{2, 2}, true, false, {2, 2}},
      {{0, 5}, true, false, kEmpty},
      {{-3, -3}, false, false, kEmpty},
      {{-1, 5}, false, false, kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rangeText(c.node));
    Graph g;
    const PNode list = g.collection(kind::kList, 10);
    EXPECT_EQ(propagate(g.node(kind::kIndexOf, {list, g.scalar({4, 4})}, c.node)), kConsistent);
    const CollectionDomain& d = Graph::collectionDomain(list);
    EXPECT_EQ(d.isIn(4), c.in);
    EXPECT_EQ(d.isOut(4), c.out);
    if (!c.position.isEmpty()) expectRange(d.positionRange(4), c.position, "position");
  }
}

// --- contains ---

TEST(DomainRulesTest, ContainsNarrowsTheValueAndTheCollection) {
  struct Case {
    const char* name;
    bool constArray;  // {2, 3, 7} as a const_array, else a set holding them
    double fixed;
    DoubleInterval x;
    DoubleInterval xAfter;
    PropagationResult result;
  };
  // For a value not contained, held values are trimmed from the ends of x: with 2, 3 and 7 held,
  // [2, 7] shrinks to [4, 6], but [2, 9] just to [4, 9], since a range cannot leave out the 7 in
  // its middle. For a contained value, a constant array gives the least and greatest element in
  // range, here 7 alone within [4, 12], while a set clips x to its bounds.
  const Case cases[] = {
      {"set, not contained", false, 0, {2, 7}, {4, 6}, kConsistent},
      {"set, not contained, all held", false, 0, {2, 3}, kEmpty, kInfeasible},
      {"set, contained", false, 1, {-4, 12}, {0, 9}, kConsistent},
      {"array, contained", true, 1, {4, 12}, {7, 7}, kConsistent},
      {"array, contained, none in range", true, 1, {4, 6}, kEmpty, kInfeasible},
      {"array, not contained", true, 0, {2, 9}, {4, 9}, kConsistent},
      {"array, not contained, from above", true, 0, {5, 7}, {5, 6}, kConsistent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    // The array is given out of order on purpose of the check: the result must not depend on
    // sorted coefficients.
    const PNode holder = c.constArray ? g.constArray({7, 2, 3}) : g.collection(kind::kSet, 10, {2, 3, 7});
    if (!c.constArray) holder.setBounds({0, 9});
    const PNode x = g.scalar(c.x);
    EXPECT_EQ(propagate(g.node(kind::kContains, {holder, x}, {c.fixed, c.fixed})), c.result);
    expectRange(x.getBounds(), c.xAfter, "x");
  }
}

TEST(DomainRulesTest, ContainsRecordsAFixedValueInTheCollection) {
  Graph g;
  const PNode s = g.collection(kind::kSet, 10);
  // A fixed value goes straight into the set or out of it.
  EXPECT_EQ(propagate(g.node(kind::kContains, {s, g.scalar({4, 4})}, {1, 1})), kConsistent);
  EXPECT_TRUE(Graph::collectionDomain(s).isIn(4));
  EXPECT_EQ(propagate(g.node(kind::kContains, {s, g.scalar({6, 6})}, {0, 0})), kConsistent);
  EXPECT_TRUE(Graph::collectionDomain(s).isOut(6));
  const PNode fresh = g.collection(kind::kSet, 10);
  // When the value is not fixed the rule cannot say which one is held, just that the count is at
  // least 1.
  EXPECT_EQ(propagate(g.node(kind::kContains, {fresh, g.scalar({1, 8})}, {1, 1})), kConsistent);
  expectRange(Graph::collectionDomain(fresh).count(), {1, 10}, "a contained value makes the set non-empty");
  // This relies on the step above that put 6 out of s; requiring it now is a contradiction.
  EXPECT_EQ(propagate(g.node(kind::kContains, {s, g.scalar({6, 6})}, {1, 1})), kInfeasible);
}

TEST(DomainRulesTest, ContainsOnAnIntervalPlacesItsEnds) {
  struct Case {
    const char* name;
    double fixed;
    DoubleInterval x;
    DoubleInterval startAfter;
    DoubleInterval endAfter;
  };
  // Containment means start <= x < end, so x in [4, 6] gives start <= 6 and end >= 5. Without
  // containment x lies before the start or at or after the end. Ends of at least 4 rule out the
  // second for x in [2, 3], so start >= 3. Starts up to 10 rule out the first for x in [12, 14],
  // so end <= 14. For x in [5, 6] both remain and nothing moves.
  const Case cases[] = {
      {"contained", 1, {4, 6}, {0, 6}, {5, 20}},
      {"not contained, x before every end", 0, {2, 3}, {3, 10}, {4, 20}},
      {"not contained, x after every start", 0, {12, 14}, {0, 10}, {4, 14}},
      {"not contained, x in the middle", 0, {5, 6}, {0, 10}, {4, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode t = g.interval({0, 10}, {4, 20}, {1, 20}, {0, 0});
    EXPECT_EQ(propagate(g.node(kind::kContains, {t, g.scalar(c.x)}, {c.fixed, c.fixed})), kConsistent);
    expectRange(Graph::record(t).start, c.startAfter, "start");
    expectRange(Graph::record(t).end, c.endAfter, "end");
  }
}

// --- Families ---

TEST(DomainRulesTest, FindExcludesTheValueBeforeTheFoundCollection) {
  struct Case {
    const char* name;
    DoubleInterval node;
    bool disjoint;
    Values outIn;  // collections that must exclude 4
    std::int64_t holder;  // collection that must hold 4, or -1
  };
  // The node is the index of the first collection that holds 4. A result of at least 2 therefore
  // excludes 4 from collections 0 and 1. In a disjoint family the holder is the only one, so
  // collection 4 loses it as well. A fixed result 3 also makes collection 3 hold the value. The
  // result -1 records nothing in the collections.
  const Case cases[] = {
      {"found in 2 or 3", {2, 3}, false, {0, 1}, -1},
      {"found in 2 or 3, disjoint family", {2, 3}, true, {0, 1, 4}, -1},
      {"found in 3", {3, 3}, false, {0, 1, 2}, 3},
      {"found nowhere", {-1, -1}, false, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    std::vector<PNode> cs;
    for (int k = 0; k < 5; ++k) cs.push_back(g.collection(kind::kSet, 10));
    const PNode f = g.family(10, {cs[0], cs[1], cs[2], cs[3], cs[4]});
    // At most one occurrence per value is what makes the family disjoint here.
    if (c.disjoint) Graph::familyDomain(f).restrictGlobalOccurrence(f, {0, 1});
    EXPECT_EQ(propagate(g.node(kind::kFind, {f, g.scalar({4, 4})}, c.node)), kConsistent);
    for (std::int64_t k = 0; k < 5; ++k) {
      const bool out = std::find(c.outIn.begin(), c.outIn.end(), k) != c.outIn.end();
      EXPECT_EQ(Graph::collectionDomain(cs[k]).isOut(4), out) << "collection " << k;
      EXPECT_EQ(Graph::collectionDomain(cs[k]).isIn(4), k == c.holder) << "collection " << k;
    }
  }
}

TEST(DomainRulesTest, FamilyContainsFalseExcludesTheConstantEverywhere) {
  Graph g;
  const PNode small = g.collection(kind::kSet, 3);
  const PNode large = g.collection(kind::kSet, 10);
  const PNode f = g.family(10, {small, large});
  // The value 5 lies outside the small set's 0 .. 2, so it is recorded as out in the large set
  // alone.
  EXPECT_EQ(propagate(g.node(kind::kFamilyContains, {f, g.constant(5)}, {0, 0})), kConsistent);
  EXPECT_TRUE(Graph::collectionDomain(large).isOut(5));
  EXPECT_FALSE(Graph::collectionDomain(small).isOut(5));
  // A constant outside each collection's values is excluded already, so false is consistent.
  EXPECT_EQ(propagate(g.node(kind::kFamilyContains, {f, g.constant(-1)}, {0, 0})), kConsistent);
  // If true, some collection holds 2, but it is not known which, so nothing is narrowed.
  EXPECT_EQ(propagate(g.node(kind::kFamilyContains, {f, g.constant(2)}, {1, 1})), kConsistent);
  EXPECT_FALSE(Graph::collectionDomain(large).isOut(2));
}

TEST(DomainRulesTest, PartitionDisjointAndCoverBoundTheOccurrences) {
  struct Case {
    NodeKind kind;
    double fixed;
    DoubleInterval global;
    DoubleInterval nbIn;
  };
  // Over 4 values, a partition has each value exactly once and so all 4 in. Disjoint caps the
  // occurrences at 1, and cover lifts them to at least 1. A failed partition may have a value
  // missing or repeated, so nothing follows, but a failed cover has at least one value missing,
  // which leaves at most 3 in.
  const Case cases[] = {
      {kind::kPartition, 1, {1, 1}, {4, 4}},
      {kind::kPartition, 0, {0, kInf}, {0, 4}},
      {kind::kDisjoint, 1, {0, 1}, {0, 4}},
      {kind::kCover, 1, {1, kInf}, {4, 4}},
      {kind::kCover, 0, {0, kInf}, {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kernelKindName(c.kind)) + " " + std::to_string(c.fixed));
    Graph g;
    const PNode f = g.family(4, {g.collection(kind::kSet, 4), g.collection(kind::kSet, 4)});
    EXPECT_EQ(propagate(g.node(c.kind, {f}, {c.fixed, c.fixed})), kConsistent);
    expectRange(Graph::familyDomain(f).globalOccurrence(), c.global, "global occurrence");
    expectRange(Graph::familyDomain(f).nbInValues(), c.nbIn, "values in");
  }
}

TEST(DomainRulesTest, CollectionFamilyBalancesItsCollections) {
  Graph g;
  // Every value occurs exactly once; 1 is out of a and b, so c holds it.
  const PNode a = g.collection(kind::kSet, 4, {}, {1}, {0, 4});
  const PNode b = g.collection(kind::kSet, 4, {}, {1}, {2, 2});
  const PNode c = g.collection(kind::kSet, 4);
  const PNode f = g.family(4, {a, b, c});
  Graph::familyDomain(f).restrictGlobalOccurrence(f, {1, 1});
  // The family itself is the node propagated here: its occurrence ranges bind its own collections,
  // without a parent relation.
  EXPECT_EQ(propagate(f), kConsistent);
  // With b at exactly 2 and c at 1 or more, a has room for 4 - 2 - 1 = 1 at most, and c for 4 - 2
  // = 2.
  EXPECT_TRUE(Graph::collectionDomain(c).isIn(1));
  // The total occurrence is 4: a and c share the two values b leaves.
  expectRange(Graph::collectionDomain(a).count(), {0, 1}, "a");
  expectRange(Graph::collectionDomain(b).count(), {2, 2}, "b");
  expectRange(Graph::collectionDomain(c).count(), {1, 2}, "c");
}

TEST(DomainRulesTest, CollectionFamilyFillsItsOnlyNonEmptyCollection) {
  Graph g;
  const PNode a = g.collection(kind::kSet, 5, {}, {}, {0, 0});
  const PNode b = g.collection(kind::kSet, 5);
  const PNode f = g.family(5, {a, b});
  // Each value needs a holder and a is fixed to be empty, so b has to take all 5 values.
  Graph::familyDomain(f).restrictGlobalOccurrence(f, {1, kInf});
  EXPECT_EQ(propagate(f), kConsistent);
  expectRange(Graph::collectionDomain(b).count(), {5, 5}, "b holds every value");
}

// --- Computed sets ---

TEST(DomainRulesTest, IntersectionAndUnionNarrowTheirCollections) {
  Graph g;
  const PNode s = g.collection(kind::kSet, 10);
  const PNode known = g.constArray({1, 4});
  const PNode empty = g.node(kind::kIntersection, {s, known});
  // An empty intersection with the constants 1 and 4 forces both out of s.
  static_cast<CollectionDomain*>(empty.domain())->restrictCount(empty, {0, 0});
  EXPECT_EQ(propagate(empty), kConsistent);
  EXPECT_TRUE(Graph::collectionDomain(s).isOut(1));
  EXPECT_TRUE(Graph::collectionDomain(s).isOut(4));

  const PNode t = g.collection(kind::kSet, 10);
  const PNode whole = g.node(kind::kIntersection, {known, t});
  // The constant array has just two values, so an intersection of at least 2 needs both of them in
  // t.
  static_cast<CollectionDomain*>(whole.domain())->restrictCount(whole, {2, 5});
  EXPECT_EQ(propagate(whole), kConsistent);
  EXPECT_TRUE(Graph::collectionDomain(t).isIn(1));
  EXPECT_TRUE(Graph::collectionDomain(t).isIn(4));

  const PNode u = g.collection(kind::kList, 10);
  const PNode unionNode = g.node(kind::kUnion, {u, known});
  // A union is at least as large as each of its operands, so its limit of 3 applies to the list as
  // well.
  static_cast<CollectionDomain*>(unionNode.domain())->restrictCount(unionNode, {0, 3});
  EXPECT_EQ(propagate(unionNode), kConsistent);
  expectRange(Graph::collectionDomain(u).count(), {0, 3}, "union operand");
}

// --- Brute-force check of the interval kinds ---

// One value of an interval operand: absent, or present over [s, e).
struct IntervalValue {
  bool present;
  int s;
  int e;
};

// Lists 28 values: one absent and the 27 pairs with 0 <= s <= 5 and s <= e <= 6. This matches the
// ranges drawn in randomInterval, so no value that such an operand admits is left out of the
// check.
std::vector<IntervalValue> smallIntervalValues() {
  std::vector<IntervalValue> values{{false, 0, 0}};
  for (int s = 0; s <= 5; ++s)
    for (int e = s; e <= 6; ++e) values.push_back({true, s, e});
  return values;
}

std::string pointText(const IntervalValue& v) {
  if (!v.present) return "absent";
  return "[" + std::to_string(v.s) + ", " + std::to_string(v.e) + ")";
}

// An absent value is judged by the void range alone, since the other three ranges describe a
// present interval.
bool admits(const IntervalBounds& r, const IntervalValue& v) {
  if (!v.present) return r.void_.contains(1);
  return r.void_.contains(0) && r.start.contains(v.s) && r.end.contains(v.e) && r.length.contains(v.e - v.s);
}

// A random non-empty range within [lo, hi].
DoubleInterval randomRange(std::mt19937& rng, int lo, int hi) {
  std::uniform_int_distribution<int> pick(lo, hi);
  int a = pick(rng);
  int b = pick(rng);
  if (a > b) std::swap(a, b);
  return {static_cast<double>(a), static_cast<double>(b)};
}

// The ranges are drawn independently, so they may contradict each other; such an operand admits no
// present value and the rules must cope with it. Optional presence is listed twice, so it is drawn
// half of the time.
PNode randomInterval(Graph& g, std::mt19937& rng) {
  const DoubleInterval voids[] = {{0, 0}, {1, 1}, {0, 1}, {0, 1}};
  return g.interval(randomRange(rng, 0, 5), randomRange(rng, 0, 6), randomRange(rng, 0, 6), voids[rng() % 4]);
}

// An absent operand adds nothing, so the hull of two absent intervals is the absent one returned
// from the first test.
IntervalValue hullOf(const IntervalValue& x, const IntervalValue& y) {
  if (!x.present) return y;
  if (!y.present) return x;
  return {true, std::min(x.s, y.s), std::max(x.e, y.e)};
}

// The node's value at one point of its operands; false when undefined.
// (A hull is always defined; it is judged by hullOf.)
bool evaluate(NodeKind k, const IntervalValue& x, const IntervalValue& y, int t, double& value) {
  // The return value tells whether the node is defined; value is written even when it is not, and
  // the caller then ignores it. Start, end and length are undefined for an absent interval, while
  // presence, count and contains give 0.
  switch (k) {
    case kind::kStart: value = x.s; return x.present;
    case kind::kEnd: value = x.e; return x.present;
    case kind::kLength: value = x.e - x.s; return x.present;
    case kind::kPresence: value = x.present ? 1 : 0; return true;
    case kind::kCount: value = x.present ? x.e - x.s : 0; return true;
    case kind::kBefore: value = x.e <= y.s ? 1 : 0; return x.present && y.present;
    case kind::kIntervalEq: value = x.s == y.s && x.e == y.e ? 1 : 0; return x.present && y.present;
    default:  // contains(x, t)
      value = x.present && x.s <= t && t < x.e ? 1 : 0;
      return true;
  }
}

TEST(DomainRulesTest, IntervalKindsKeepEveryPointTheNodeAllows) {
  const NodeKind kinds[] = {kind::kStart,  kind::kEnd,      kind::kLength,     kind::kPresence, kind::kCount,
                            kind::kBefore, kind::kContains, kind::kIntervalEq, kind::kHull};
  const std::vector<IntervalValue> values = smallIntervalValues();
  // The list has one entry so that the loop over the second interval still runs once.
  const std::vector<IntervalValue> unused{{false, 0, 0}};  // the second interval of the unary kinds
  // The fixed seed makes a failing trial come back on the next run.
  std::mt19937 rng(20251217);
  for (int trial = 0; trial < 4000; ++trial) {
    const NodeKind k = kinds[trial % 9];
    Graph g;
    const PNode x = randomInterval(g, rng);
    const PNode y = randomInterval(g, rng);
    const PNode t = g.scalar(randomRange(rng, 0, 6));
    const bool pair = k == kind::kBefore || k == kind::kIntervalEq || k == kind::kHull;
    const bool binary = pair || k == kind::kContains;
    // Contains takes the scalar as its second operand and the paired kinds take the second
    // interval.
    const PNode second = pair ? y : t;
    const bool failable = k != kind::kContains && rng() % 3 == 0;
    // The bounds reach from -1 to 7, a little past the values the kinds can take, and are empty
    // about once in eight, so infeasible and failing nodes are covered too.
    const DoubleInterval nb = rng() % 8 == 0 ? kEmpty : randomRange(rng, -1, 7);
    const PNode n = binary ? g.node(k, {x, second}, nb, failable) : g.node(k, {x}, nb, failable);
    // A hull is judged by its own record.
    if (k == kind::kHull) Graph::narrowRecord(n, randomRange(rng, 0, 5), randomRange(rng, 0, 6), randomRange(rng, 0, 6),
                                              rng() % 2 == 0 ? DoubleInterval{0, 1} : DoubleInterval{1, 1});
    // A copy, so that the hull is judged by what it allowed at the start. For the other kinds it
    // is not read.
    const IntervalBounds rn = k == kind::kHull ? Graph::record(n) : IntervalBounds::full();
    // The text, the two records and the scalar's bounds are all taken before propagate, because it
    // changes them in place.
    const std::string before = toString(g.dag);
    const IntervalBounds rx = Graph::record(x);
    const IntervalBounds ry = Graph::record(y);
    const DoubleInterval tb = t.getBounds();

    const PropagationResult result = propagate(n);
    // Just contains depends on t; for the other kinds the inner loop runs once.
    const int tLast = k == kind::kContains ? 6 : 0;
    bool anyAllowed = false;
    for (const IntervalValue& vx : values) {
      if (!admits(rx, vx)) continue;
      for (const IntervalValue& vy : pair ? values : unused) {
        if (pair && !admits(ry, vy)) continue;
        for (int tv = 0; tv <= tLast; ++tv) {
          if (k == kind::kContains && !tb.contains(tv)) continue;
          double value = 0;
          const bool defined = evaluate(k, vx, vy, tv, value);
          // A point is skipped when the node rules it out. A hull is compared with its own record,
          // a defined value must lie within nb, and an undefined one is allowed just for a
          // failable node.
          if (k == kind::kHull ? !admits(rn, hullOf(vx, vy)) : defined ? !nb.contains(value) : !failable) continue;
          anyAllowed = true;
          // The point was admitted before, and here it is tested against the live records after
          // narrowing. If one operand dropped its part, the whole point is lost.
          const bool kept = admits(Graph::record(x), vx) && (!pair || admits(Graph::record(y), vy)) &&
                            (k != kind::kContains || t.getBounds().contains(tv));
          ASSERT_TRUE(kept) << "point x = " << pointText(vx) << ", y = " << pointText(vy) << ", t = " << tv
                            << " lost\nbefore:\n" << before << "after:\n" << toString(g.dag);
        }
      }
    }
    // Just this direction is checked: a consistent answer with no allowed point is weak but not
    // wrong.
    if (result == kInfeasible) {
      ASSERT_FALSE(anyAllowed) << "infeasible with an allowed point\n" << before;
    }
  }
}

// --- Brute-force check of the collection kinds ---

constexpr int kUniverse = 4;  // collections hold values of 0 .. 3
using Items = std::vector<int>;

// Every set (ascending) or every list (in order) over the universe.
std::vector<Items> allCollections(bool lists) {
  std::vector<Items> out;
  for (unsigned mask = 0; mask < (1u << kUniverse); ++mask) {
    Items items;
    for (int v = 0; v < kUniverse; ++v)
      if (mask & (1u << v)) items.push_back(v);
    do {
      out.push_back(items);
    } while (lists && std::next_permutation(items.begin(), items.end()));
  }
  return out;
}

bool holds(const Items& c, int v) { return std::find(c.begin(), c.end(), v) != c.end(); }

// The collection `c` is one the node's domain still admits.
bool admitsCollection(PNode node, const Items& c) {
  const CollectionDomain& d = Graph::collectionDomain(node);
  if (d.isEmpty() || !d.count().contains(static_cast<double>(c.size()))) return false;
  for (int v = 0; v < kUniverse; ++v) {
    if (d.isIn(v) && !holds(c, v)) return false;
    if (d.isOut(v) && holds(c, v)) return false;
  }
  if (node.type() == kind::kList) {
    for (std::size_t p = 0; p < c.size(); ++p)
      if (!d.positionRange(c[p]).contains(static_cast<double>(p))) return false;
  }
  return true;
}

// The sets satisfy the family's occurrence ranges.
bool admitsFamily(PNode family, const std::vector<Items>& sets) {
  const CollectionFamilyDomain& d = Graph::familyDomain(family);
  if (d.isEmpty()) return false;
  double total = 0;
  double inValues = 0;
  for (int v = 0; v < kUniverse; ++v) {
    double occurrences = 0;
    for (const Items& c : sets) occurrences += holds(c, v) ? 1 : 0;
    if (!d.globalOccurrence().contains(occurrences)) return false;
    inValues += occurrences > 0 ? 1 : 0;
  }
  for (const Items& c : sets) total += static_cast<double>(c.size());
  return d.totalOccurrence().contains(total) && d.nbInValues().contains(inValues);
}

// A random decision over the universe: some values in, some out, a count
// range, and for lists some positions.
PNode randomCollection(Graph& g, std::mt19937& rng, NodeKind k) {
  Values in;
  Values out;
  // One draw decides between in, out and open, so a value is never put on both lists; six of the
  // eight outcomes leave it open.
  for (int v = 0; v < kUniverse; ++v) {
    const unsigned r = rng() % 8;
    if (r == 0) in.push_back(v);
    if (r == 1) out.push_back(v);
  }
  const DoubleInterval count = rng() % 2 == 0 ? kFree : randomRange(rng, 0, kUniverse);
  const PNode c = g.collection(k, kUniverse, in, out, count);
  c.setBounds({0, kUniverse - 1});
  // Only a value already in the list gets a position. The position may not fit the count range, in
  // which case the domain admits no list and the trial has no points.
  if (k == kind::kList && !in.empty() && rng() % 2 == 0)
    Graph::collectionDomain(c).setPosition(c, in.front(), static_cast<std::int64_t>(rng() % kUniverse));
  return c;
}

// One trial: the decisions whose values are enumerated, the node, and how
// the node judges a point (defined and within its bounds, or allowed to
// fail).
struct CollectionTrial {
  std::vector<PNode> decisions;  // collections first, then scalars
  std::size_t nbCollections = 0;
  PNode node;
  PNode family;  // set for the family kinds
  // A point has one entry per decision, in the same order. A scalar is stored as a list with one
  // item, so p[1][0] is the scalar after a single collection. The result tells whether the node is
  // defined there.
  std::function<bool(const std::vector<Items>&, double&)> evaluate;
  std::function<bool(bool, double)> allows;
};

// Returns the lowest index whose set holds v, or -1 if none does, which is also the value expected
// of the find node.
int firstHolder(const std::vector<Items>& sets, int v) {
  for (std::size_t i = 0; i < sets.size(); ++i)
    if (holds(sets[i], v)) return static_cast<int>(i);
  return -1;
}

CollectionTrial buildCollectionTrial(Graph& g, std::mt19937& rng, int which) {
  CollectionTrial t;
  const bool failable = rng() % 4 == 0;
  const DoubleInterval nb = rng() % 8 == 0 ? kEmpty : randomRange(rng, -1, kUniverse + 1);
  // nb and failable are captured by copy because the function object is kept in the trial and is
  // called after this function has returned.
  const auto scalarAllows = [nb, failable](bool defined, double value) {
    return defined ? nb.contains(value) : failable;
  };
  // nbCollections is taken from the list's size, so the collections have to be added before a
  // scalar.
  const auto sets = [&](int count, NodeKind k) {
    for (int i = 0; i < count; ++i) t.decisions.push_back(randomCollection(g, rng, k));
    t.nbCollections = t.decisions.size();
  };
  const auto scalar = [&](int lo, int hi) { t.decisions.push_back(g.scalar(randomRange(rng, lo, hi))); };
  // Uses the first three decisions, so sets(3, ...) must have run. Each occurrence range is
  // narrowed about once in three, which gives families with none, some or all of them.
  const auto makeFamily = [&] {
    t.family = g.family(kUniverse, {t.decisions[0], t.decisions[1], t.decisions[2]});
    if (rng() % 3 == 0) Graph::familyDomain(t.family).restrictGlobalOccurrence(t.family, randomRange(rng, 0, 2));
    if (rng() % 3 == 0) Graph::familyDomain(t.family).restrictTotalOccurrence(t.family, randomRange(rng, 0, 8));
    if (rng() % 3 == 0) Graph::familyDomain(t.family).restrictNbInValues(t.family, randomRange(rng, 0, kUniverse));
  };
  // This is the default judgement; union, intersection and the plain family replace it below.
  t.allows = scalarAllows;
  switch (which) {
    case 0:  // contains(set, x)
      sets(1, kind::kSet);
      // The scalar can lie outside 0 .. 3 on both sides, so values that no set can hold are tried.
      scalar(-1, kUniverse + 1);
      t.node = g.node(kind::kContains, {t.decisions[0], t.decisions[1]}, nb, failable);
      t.evaluate = [](const std::vector<Items>& p, double& value) {
        value = holds(p[0], p[1][0]) ? 1 : 0;
        return true;
      };
      break;
    case 1:  // count(set)
      sets(1, kind::kSet);
      t.node = g.node(kind::kCount, {t.decisions[0]}, nb, failable);
      t.evaluate = [](const std::vector<Items>& p, double& value) {
        value = static_cast<double>(p[0].size());
        return true;
      };
      break;
    case 2:  // at(list, i)
      sets(1, kind::kList);
      scalar(-1, kUniverse + 1);
      t.node = g.node(kind::kAt, {t.decisions[0], t.decisions[1]}, nb, failable);
      t.evaluate = [](const std::vector<Items>& p, double& value) {
        const int i = p[1][0];
        // A read outside the list is undefined, so it is allowed just when the node may fail.
        if (i < 0 || i >= static_cast<int>(p[0].size())) return false;
        value = p[0][static_cast<std::size_t>(i)];
        return true;
      };
      break;
    case 3:  // index_of(list, v)
      sets(1, kind::kList);
      scalar(-1, kUniverse);
      t.node = g.node(kind::kIndexOf, {t.decisions[0], t.decisions[1]}, nb, failable);
      t.evaluate = [](const std::vector<Items>& p, double& value) {
        const auto at = std::find(p[0].begin(), p[0].end(), p[1][0]);
        // A missing value gives -1 and is still defined, so the failable flag makes no difference
        // to this kind.
        value = at == p[0].end() ? -1 : static_cast<double>(at - p[0].begin());
        return true;
      };
      break;
    case 4:  // union and intersection, judged by their own count range
    case 5: {
      sets(2, kind::kSet);
      const bool unite = which == 4;
      t.node = g.node(unite ? kind::kUnion : kind::kIntersection, {t.decisions[0], t.decisions[1]});
      const DoubleInterval own = randomRange(rng, 0, kUniverse);
      // The limit is put on the count in the node's own domain, not on its bounds, so allows
      // compares the size with this range.
      Graph::collectionDomain(t.node).restrictCount(t.node, own);
      t.evaluate = [unite](const std::vector<Items>& p, double& value) {
        int size = 0;
        for (int v = 0; v < kUniverse; ++v) {
          const bool a = holds(p[0], v);
          const bool b = holds(p[1], v);
          size += (unite ? a || b : a && b) ? 1 : 0;
        }
        value = size;
        return true;
      };
      t.allows = [own](bool, double value) { return own.contains(value); };
      break;
    }
    case 6:  // find(family, v)
      sets(3, kind::kSet);
      scalar(0, kUniverse - 1);
      makeFamily();
      t.node = g.node(kind::kFind, {t.family, t.decisions[3]}, nb, failable);
      t.evaluate = [](const std::vector<Items>& p, double& value) {
        value = firstHolder({p[0], p[1], p[2]}, p[3][0]);
        return true;
      };
      break;
    case 7: {  // family_contains(family, constant)
      sets(3, kind::kSet);
      makeFamily();
      // Draws -1 .. 4, one step beyond the universe on each side, to include constants that no
      // collection can hold.
      const int a = static_cast<int>(rng() % (kUniverse + 2)) - 1;
      t.node = g.node(kind::kFamilyContains, {t.family, g.constant(a)}, nb, failable);
      t.evaluate = [a](const std::vector<Items>& p, double& value) {
        value = firstHolder({p[0], p[1], p[2]}, a) >= 0 ? 1 : 0;
        return true;
      };
      break;
    }
    case 8:  // the family itself, judged by its domain alone
      sets(3, kind::kSet);
      makeFamily();
      // The family is both the node and the holder of the occurrence ranges. Points are filtered
      // by admitsFamily when they are listed, so allows accepts whatever is left.
      t.node = t.family;
      t.evaluate = [](const std::vector<Items>&, double& value) {
        value = 0;
        return true;
      };
      t.allows = [](bool, double) { return true; };
      break;
    default: {  // partition, disjoint, cover
      sets(3, kind::kSet);
      makeFamily();
      const NodeKind kinds[] = {kind::kPartition, kind::kDisjoint, kind::kCover};
      // The shapes 9, 10 and 11 map to the three kinds in the order of this array.
      const NodeKind k = kinds[which - 9];
      t.node = g.node(k, {t.family}, nb, failable);
      t.evaluate = [k](const std::vector<Items>& p, double& value) {
        bool ok = true;
        for (int v = 0; v < kUniverse; ++v) {
          // Counts in how many of the three sets v occurs: a partition needs exactly 1 for each
          // value, disjoint at most 1 and cover at least 1.
          const int n = (holds(p[0], v) ? 1 : 0) + (holds(p[1], v) ? 1 : 0) + (holds(p[2], v) ? 1 : 0);
          ok = ok && (k == kind::kPartition ? n == 1 : k == kind::kDisjoint ? n <= 1 : n >= 1);
        }
        value = ok ? 1 : 0;
        return true;
      };
      break;
    }
  }
  return t;
}

// Every point of the trial's decisions that the graph admits, in order.
void enumeratePoints(const CollectionTrial& t, const std::vector<Items>& sets, const std::vector<Items>& lists,
                     std::vector<Items>& point, std::vector<std::vector<Items>>& out) {
  // The length of the partial point tells which decision comes next. The same vector is extended
  // and shortened on the way, so it is copied into out when complete.
  const std::size_t i = point.size();
  if (i == t.decisions.size()) {
    // The family's ranges need all three sets, so they are tested on the complete point; an empty
    // family handle means that the trial has none.
    if (!t.family.isEmpty() && !admitsFamily(t.family, {point[0], point[1], point[2]})) return;
    out.push_back(point);
    return;
  }
  const PNode d = t.decisions[i];
  std::vector<Items> scalars;
  if (i >= t.nbCollections) {
    // The values -1 .. 5 cover the widest range a trial's scalar can have.
    for (int v = -1; v <= kUniverse + 1; ++v)
      if (d.getBounds().contains(v)) scalars.push_back({v});
  }
  const std::vector<Items>& candidates = i >= t.nbCollections ? scalars : d.type() == kind::kList ? lists : sets;
  for (const Items& c : candidates) {
    if (i < t.nbCollections && !admitsCollection(d, c)) continue;
    point.push_back(c);
    enumeratePoints(t, sets, lists, point, out);
    point.pop_back();
  }
}

// Repeats the tests of the enumeration, collections, scalars and family, but on the domains as
// propagation left them.
bool stillAdmitted(const CollectionTrial& t, const std::vector<Items>& point) {
  for (std::size_t i = 0; i < t.decisions.size(); ++i) {
    const PNode d = t.decisions[i];
    if (i < t.nbCollections ? !admitsCollection(d, point[i]) : !d.getBounds().contains(point[i][0])) return false;
  }
  return t.family.isEmpty() || admitsFamily(t.family, {point[0], point[1], point[2]});
}

std::string pointText(const std::vector<Items>& point) {
  std::string text;
  for (const Items& c : point) {
    text += "{";
    for (int v : c) text += " " + std::to_string(v);
    text += " } ";
  }
  return text;
}

TEST(DomainRulesTest, CollectionKindsKeepEveryPointTheNodeAllows) {
  const std::vector<Items> sets = allCollections(false);
  const std::vector<Items> lists = allCollections(true);
  std::mt19937 rng(1217);
  for (int trial = 0; trial < 3000; ++trial) {
    Graph g;
    // There are 12 shapes, so each one gets 250 of the 3000 trials.
    const CollectionTrial t = buildCollectionTrial(g, rng, trial % 12);
    const std::string before = toString(g.dag);
    std::vector<std::vector<Items>> points;
    std::vector<Items> point;
    // The points have to be listed before propagate runs, because the admission tests read the
    // live domains and would otherwise miss just those points that a wrong rule removed.
    enumeratePoints(t, sets, lists, point, points);
    std::vector<std::vector<Items>> allowed;
    for (const auto& p : points) {
      double value = 0;
      const bool defined = t.evaluate(p, value);
      // What remains are points that the operands admit and the node accepts, which are the ones
      // propagation has to keep.
      if (t.allows(defined, value)) allowed.push_back(p);
    }
    const PropagationResult result = propagate(t.node);
    for (const auto& p : allowed) {
      ASSERT_TRUE(stillAdmitted(t, p)) << "trial " << trial << ": point " << pointText(p) << "lost\nbefore:\n"
                                       << before << "after:\n" << toString(g.dag);
    }
    // An infeasible result is right just when no allowed point existed; the opposite, a consistent
    // result without one, is accepted.
    if (result == kInfeasible) {
      ASSERT_TRUE(allowed.empty()) << "trial " << trial << ": infeasible with an allowed point\n" << before;
    }
  }
}

}  // namespace
}  // namespace vorlan
