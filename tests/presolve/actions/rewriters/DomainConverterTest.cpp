/*
 * Runs DomainConverter on small graphs and checks how the facts held in node domains turn into
 * parent nodes with tightened bounds. The tests build nodes through one fixture, narrow a domain,
 * run the converter, then look the parents up again by kind. Bounds, keep marks, restriction marks
 * and the failable flag are mostly compared as one line of text. Order matters: domains are
 * narrowed and skip lists set before the run, since the converter reads both while it runs. Node
 * handles taken before the run are used after it, so the tests also rely on new nodes being
 * appended and old ones keeping their place.
 */
#include "presolve/actions/rewriters/DomainConverter.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagText.h"

namespace vorlan {
namespace domain_converter_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Owns the graph of one test. The PNode values it hands out are handles into dag, so they are used
// only while the Graph lives, and setters work through a const handle because they change the node
// and not the handle.
struct Graph {
  PDag dag;

  // A non-failable list or set decision over 0 .. n - 1.
  PNode collection(NodeKind k, std::int64_t n) {
    const PNode c = dag.addNode(k, subvalue::kInt);
    // The parents made over this node are expected to be non-failable too, so clearing the flag
    // here is what puts "failable 0" into the expected summaries.
    c.setFailable(false);
    // The size goes to two places, the data set of the node and its domain, and both must get the
    // same n. It is set before a test adds any fact to the domain.
    static_cast<DomainSizeDataSet*>(c.dataSet())->domainSize = n;
    domainOf(c).init(n);
    return c;
  }
  // The cast is unchecked: it holds for nodes made by collection(), while the union and the family
  // member below have other domain classes and are cast separately.
  static DecisionCollectionDomain& domainOf(PNode c) { return *static_cast<DecisionCollectionDomain*>(c.domain()); }

  PNode interval(bool failable) {
    const PNode i = dag.addNode(kind::kInterval, subvalue::kInt);
    i.setFailable(failable);
    return i;
  }
  static IntervalDomain& intervalOf(PNode i) { return *static_cast<IntervalDomain*>(i.domain()); }

  // Members become operands in the order given, and n is the size of the value range they share,
  // so it should equal the n passed to collection().
  PNode family(std::int64_t n, const std::vector<PNode>& members) {
    const PNode f = addCollectionFamily(dag, n);
    f.setFailable(false);
    for (PNode m : members) f.addOperand(m);
    return f;
  }
  static CollectionFamilyDomain& familyOf(PNode f) { return *static_cast<CollectionFamilyDomain*>(f.domain()); }

  // Stands for a parent that was in the graph before the run. Its failable flag is left as addNode
  // sets it, and the expected texts show such a parent with restriction marks 7, where parents
  // made by the converter have 0.
  PNode parent(PNode child, NodeKind k) {
    const PNode p = dag.addNode(k, k == kind::kPresence ? subvalue::kBool : subvalue::kInt);
    p.addOperand(child);
    return p;
  }

  // The parents of `node` of kind k, in parent-list order.
  std::vector<PNode> parentsOf(PNode node, NodeKind k) {
    // Tests read the result by position, as in sc[0] and sc[1], so the order in which the
    // converter adds parents is part of what they check.
    std::vector<PNode> out;
    for (PNode p : node.parents()) {
      if (p.type() == k) out.push_back(p);
    }
    return out;
  }

  // Takes a converter prepared by the caller, for tests that set skip lists first. The invariant
  // check follows at once, so a broken graph shows up before any expectation reads it.
  void convert(DomainConverter& converter) {
    converter.run();
    dag.checkInvariants();
  }
  // Uses a fresh converter without skip lists, so repeated calls on one graph share no converter
  // state.
  void convert() {
    DomainConverter converter(dag);
    convert(converter);
  }
};

// "[lo, hi] keep K restrict R failable F" of a created or found node.
std::string summary(PNode n) {
  // Joining all four facts into one string makes a failed comparison show them together. The flag
  // prints as 0 or 1.
  return "[" + std::to_string(n.lower()) + ", " + std::to_string(n.upper()) + "] keep " +
         std::to_string(n.keepMarks()) + " restrict " + std::to_string(n.restrictionMarks()) + " failable " +
         std::to_string(n.isFailable());
}

// Must build the same text as summary(), character for character. For example bounded(2, 5, 3, 0,
// false) gives "[2.000000, 5.000000] keep 3 restrict 0 failable 0".
std::string bounded(double lo, double hi, int keep, int restrict, bool failable) {
  return "[" + std::to_string(lo) + ", " + std::to_string(hi) + "] keep " + std::to_string(keep) + " restrict " +
         std::to_string(restrict) + " failable " + std::to_string(failable);
}

TEST(DomainConverterTest, NameAndGraphsWithoutFactsAreLeftAlone) {
  Graph g;
  EXPECT_EQ(DomainConverter(g.dag).name(), "DomainConverter");
  // No domain column at all.
  const PNode x = g.dag.addNode(kind::kInteger, subvalue::kInt);
  g.convert();
  EXPECT_EQ(g.dag.nodeCount(), 1u);
  // Domains that say nothing beyond the universe, and an empty one.
  const PNode l = g.collection(kind::kList, 6);
  const PNode s = g.collection(kind::kSet, 4);
  const PNode e = g.collection(kind::kSet, 4);
  // Value 1 is put both in and out, a contradiction that empties the domain. The run must not turn
  // it into memberships that contradict each other.
  Graph::domainOf(e).addIn(e, 1);
  Graph::domainOf(e).addOut(e, 1);
  ASSERT_TRUE(e.domain()->isEmpty());
  g.convert();
  // Four nodes are x, l, s and e, so the run added nothing.
  EXPECT_EQ(g.dag.nodeCount(), 4u) << toString(g.dag);
  for (PNode n : {x, l, s, e}) EXPECT_EQ(n.keepMarks(), 0);
}

// A list decision over 0 .. 9 whose count range the presolve narrowed.
TEST(DomainConverterTest, NarrowedCountOfACollectionDecisionBecomesABoundedCountParent) {
  struct Case {
    DoubleInterval count;
    bool existingParent;
    int nbCounts;  // count parents after the run
    std::string expected;
  };
  // The full count range is [0, 10]. Keep mark 1 stands for a lower bound that says something and
  // 2 for an upper one: [2, 5] narrows both sides and gives 3, [2, 10] gives 1, [0, 5] gives 2,
  // and [0, 10] says nothing and makes no parent.
  const Case cases[] = {
      {{2, 5}, false, 1, bounded(2, 5, 3, 0, false)},
      {{2, 10}, false, 1, bounded(2, 10, 1, 0, false)},
      {{0, 5}, false, 1, bounded(0, 5, 2, 0, false)},
      {{0, 10}, false, 0, ""},
      // An existing count parent is tightened, no second one is made; its
      // restriction marks stay as they were, and as the list cannot fail,
      // neither can its count.
      {{2, 5}, true, 1, bounded(2, 5, 3, 7, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count [" + std::to_string(c.count.lo) + ", " + std::to_string(c.count.hi) + "]" +
                 (c.existingParent ? " with a count parent" : ""));
    Graph g;
    const PNode l = g.collection(kind::kList, 10);
    if (c.existingParent) g.parent(l, kind::kCount);
    Graph::domainOf(l).restrictCount(l, c.count);
    g.convert();
    const std::vector<PNode> counts = g.parentsOf(l, kind::kCount);
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(c.nbCounts)) << toString(g.dag);
    if (c.nbCounts == 1) {
      EXPECT_EQ(summary(counts[0]), c.expected);
    }
    // With an existing parent the total must stay at the list and its count. Otherwise it is the
    // list plus the counts made, which also rules out stray helper nodes.
    EXPECT_EQ(g.dag.nodeCount(), c.existingParent ? 2u : 1u + static_cast<std::uint32_t>(c.nbCounts));
  }
}

// A membership is fixed through its bounds. A value that is in gives [1, 1], where only the lower
// bound narrows [0, 1], hence keep mark 1; a value that is out gives [0, 0] and mark 2.
TEST(DomainConverterTest, ValuesSurelyInAndOutBecomeFixedMemberships) {
  Graph g;
  const PNode s = g.collection(kind::kSet, 10);
  const PNode t = g.collection(kind::kSet, 10);
  Graph::domainOf(s).addIn(s, 3);
  Graph::domainOf(s).addOut(s, 7);
  Graph::domainOf(t).addIn(t, 3);
  g.convert();
  const std::vector<PNode> sc = g.parentsOf(s, kind::kContains);
  ASSERT_EQ(sc.size(), 2u) << toString(g.dag);
  EXPECT_EQ(sc[0].operand(1).value(), 3);
  EXPECT_EQ(summary(sc[0]), bounded(1, 1, 1, 0, false));
  EXPECT_EQ(sc[1].operand(1).value(), 7);
  EXPECT_EQ(summary(sc[1]), bounded(0, 0, 2, 0, false));
  // One constant node per value for the whole run.
  const std::vector<PNode> tc = g.parentsOf(t, kind::kContains);
  ASSERT_EQ(tc.size(), 1u);
  // Comparing the handles, not the values, proves that both sets point at the same constant node
  // for 3.
  EXPECT_EQ(tc[0].operand(1), sc[0].operand(1));
  EXPECT_EQ(sc[0].operand(1).type(), kind::kConstant);
  // The count range [1, 9] is what the values in and out imply: no count.
  EXPECT_TRUE(g.parentsOf(s, kind::kCount).empty());
  // The new parents carry the facts, so the set itself needs no mark; the next test shows the
  // opposite case.
  EXPECT_EQ(s.keepMarks(), 0);
}

// Without membership parents nothing in the graph implies the count [1, 9] of a set with one value
// in and one out. It is therefore measured against [0, 10], is narrower on both sides and gets a
// parent with keep mark 3, while the set is marked 7 to hold the facts left in its domain.
TEST(DomainConverterTest, SkippedMembershipsMarkTheCollectionAndCountAgainstTheUniverse) {
  Graph g;
  const PNode s = g.collection(kind::kSet, 10);
  Graph::domainOf(s).addIn(s, 3);
  Graph::domainOf(s).addOut(s, 7);
  DomainConverter converter(g.dag);
  // The list names kinds of collection whose memberships are skipped, not the membership kind
  // itself, and it must be set before the run.
  converter.skipContainsFor({kind::kList, kind::kSet});
  g.convert(converter);
  EXPECT_TRUE(g.parentsOf(s, kind::kContains).empty());
  EXPECT_EQ(s.keepMarks(), 7);
  const std::vector<PNode> counts = g.parentsOf(s, kind::kCount);
  ASSERT_EQ(counts.size(), 1u) << toString(g.dag);
  EXPECT_EQ(summary(counts[0]), bounded(1, 9, 3, 0, false));
}

TEST(DomainConverterTest, KnownListPositionsBecomeFixedIndexes) {
  Graph g;
  const PNode l = g.collection(kind::kList, 5);
  // The arguments are value, then position: value 4 is first in the list and value 1 is third,
  // with position 1 still unknown.
  Graph::domainOf(l).setPosition(l, 4, 0);
  Graph::domainOf(l).setPosition(l, 1, 2);
  g.convert();
  const std::vector<PNode> indexes = g.parentsOf(l, kind::kIndexOf);
  ASSERT_EQ(indexes.size(), 2u) << toString(g.dag);
  // The index parents come in position order, 4 before 1, not in order of value.
  EXPECT_EQ(indexes[0].operand(1).value(), 4);
  EXPECT_EQ(summary(indexes[0]), bounded(0, 0, 7, 0, false));
  EXPECT_EQ(indexes[1].operand(1).value(), 1);
  EXPECT_EQ(summary(indexes[1]), bounded(2, 2, 7, 0, false));
  // The positioned values are in, and the constants are shared.
  const std::vector<PNode> memberships = g.parentsOf(l, kind::kContains);
  ASSERT_EQ(memberships.size(), 2u);
  EXPECT_EQ(memberships[0].operand(1), indexes[0].operand(1));
  // Position 2 taken: at least 3 elements, more than the 2 values in imply.
  const std::vector<PNode> counts = g.parentsOf(l, kind::kCount);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(summary(counts[0]), bounded(3, 5, 1, 0, false));
}

// Two unions over the same operands differ only in their domain. Just the one whose count was
// narrowed gets a count parent, so the fact is judged for the node itself and not for its
// operands.
TEST(DomainConverterTest, ComputedCollectionsStateACountNarrowerThanTheirOperandsImply) {
  Graph g;
  const PNode a = g.collection(kind::kSet, 6);
  const PNode b = g.collection(kind::kSet, 6);
  const PNode u = g.dag.addNode(kind::kUnion, subvalue::kInt);
  u.addOperand(a);
  u.addOperand(b);
  u.setFailable(false);
  const PNode w = g.dag.addNode(kind::kUnion, subvalue::kInt);
  w.addOperand(a);
  w.addOperand(b);
  w.setFailable(false);
  // A union is computed, not decided, so its domain is reached through the general collection
  // class and not through domainOf().
  auto& d = static_cast<CollectionDomain&>(*u.domain());
  d.restrictCount(u, {2, 4});
  g.convert();
  const std::vector<PNode> counts = g.parentsOf(u, kind::kCount);
  ASSERT_EQ(counts.size(), 1u) << toString(g.dag);
  EXPECT_EQ(counts[0].lower(), 2);
  EXPECT_EQ(counts[0].upper(), 4);
  // Only the mark of the lower bound is required; whether the upper one is marked too is left
  // open.
  EXPECT_EQ(counts[0].keepMarks() & 1, 1);
  EXPECT_FALSE(counts[0].isFailable());
  // The union whose count says nothing new gets none.
  EXPECT_TRUE(g.parentsOf(w, kind::kCount).empty()) << toString(g.dag);
}

// The member of a family at an index whose count the presolve narrowed: at
// a constant index it gets a count parent; inside a lambda body, at the
// lambda's argument, it keeps the fact in its domain.
TEST(DomainConverterTest, NodesInsideALambdaBodyStateNothing) {
  Graph g;
  const PNode a = g.collection(kind::kSet, 4);
  const PNode b = g.collection(kind::kSet, 4);
  const PNode f = g.family(4, {a, b});
  // Builds the member of the family at the given index, over values 0 to 3 and with a count
  // narrowed to [1, 2]. Both members get the same fact, so any difference after the run comes from
  // the index.
  const auto member = [&g, f](PNode index) {
    const PNode m = g.dag.addNode(kind::kAtSet, subvalue::kInt);
    m.addOperand(f);
    m.addOperand(index);
    static_cast<AtCollectionDomain*>(m.domain())->init(4);
    static_cast<AtCollectionDomain*>(m.domain())->restrictCount(m, {1, 2});
    return m;
  };
  const PNode atConstant = member(g.dag.addIntConstant(1));
  const PNode argument = g.dag.addNode(kind::kFunArg, subvalue::kInt);
  const PNode atArgument = member(argument);
  const PNode body = g.dag.addNode(kind::kCount, subvalue::kInt);
  body.addOperand(atArgument);
  // The operands are the argument first and then the body. This node is what places atArgument and
  // its count inside a lambda body.
  const PNode lambda = g.dag.addNode(kind::kFunction, subvalue::kInt);
  lambda.addOperand(argument);
  lambda.addOperand(body);
  g.convert();
  const std::vector<PNode> counts = g.parentsOf(atConstant, kind::kCount);
  ASSERT_EQ(counts.size(), 1u) << toString(g.dag);
  EXPECT_EQ(counts[0].lower(), 1);
  EXPECT_EQ(counts[0].upper(), 2);
  // Only the count of the body, which the run leaves as it was.
  const std::vector<PNode> inBody = g.parentsOf(atArgument, kind::kCount);
  ASSERT_EQ(inBody.size(), 1u) << toString(g.dag);
  // The count made by hand must still be the sole one, and its bounds must stay infinite instead
  // of becoming [1, 2].
  EXPECT_EQ(inBody[0], body);
  EXPECT_EQ(body.keepMarks(), 0);
  EXPECT_EQ(body.getBounds(), (DoubleInterval{-kInf, kInf}));
}

TEST(DomainConverterTest, IntervalRangesBecomeStartEndLengthAndPresenceParents) {
  struct Case {
    const char* name;
    bool failable;
    DoubleInterval voidRange;
    std::vector<NodeKind> skipped;  // start, end and length skipped for these kinds
    bool presenceSkipped;
    // Expected summaries of the start, end, length and presence parents, ""
    // when there is none.
    std::string start, end, length, presence;
    int intervalKeep;
  };
  const std::vector<NodeKind> none;
  const std::vector<NodeKind> intervals{kind::kInterval};
  // The void range is the reverse of presence: {0, 0} is surely present, {0, 1} optional and {1,
  // 1} surely absent, which gives a presence of [0, 0]. A present interval gets a presence parent
  // only when its ranges are skipped, and a void one states no ranges although they were narrowed.
  // Skipped facts leave keep mark 7 on the interval.
  const Case cases[] = {
      {"present, not failable", false, {0, 0}, none, false, bounded(2, 5, 3, 0, false),
       bounded(4, 9, 3, 0, false), bounded(1, 4, 3, 0, false), "", 0},
      {"present, ranges skipped", false, {0, 0}, intervals, false, "", "", "", bounded(1, 1, 1, 0, false), 7},
      {"present, everything skipped", false, {0, 0}, intervals, true, "", "", "", "", 7},
      {"optional", true, {0, 1}, none, false, bounded(2, 5, 3, 0, true), bounded(4, 9, 3, 0, true),
       bounded(1, 4, 3, 0, true), "", 0},
      {"void", true, {1, 1}, none, false, "", "", "", bounded(0, 0, 2, 0, true), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode i = g.interval(c.failable);
    IntervalDomain& d = Graph::intervalOf(i);
    d.restrictStart(i, {2, 5});
    d.restrictEnd(i, {4, 9});
    d.restrictLength(i, {1, 4});
    d.restrictVoid(i, c.voidRange);
    DomainConverter converter(g.dag);
    // An empty list skips nothing, so the same three calls serve all cases.
    converter.skipStartFor(c.skipped);
    converter.skipEndFor(c.skipped);
    converter.skipLengthFor(c.skipped);
    if (c.presenceSkipped) converter.skipPresenceFor(intervals);
    g.convert(converter);
    // The pointers refer to strings of the current case, which outlive this array.
    const std::pair<NodeKind, const std::string*> parents[] = {
        {kind::kStart, &c.start}, {kind::kEnd, &c.end}, {kind::kLength, &c.length}, {kind::kPresence, &c.presence}};
    for (const auto& [k, expected] : parents) {
      const std::vector<PNode> found = g.parentsOf(i, k);
      // Checks both that the parent exists when expected and that there is just one. It is an
      // ASSERT because found[0] is read next.
      ASSERT_EQ(found.size(), expected->empty() ? 0u : 1u) << kernelKindName(k) << "\n" << toString(g.dag);
      if (!found.empty()) {
        EXPECT_EQ(summary(found[0]), *expected) << kernelKindName(k);
      }
    }
    EXPECT_EQ(i.keepMarks(), c.intervalKeep);
  }
}

// The result is the overlap of both ranges: [0, 8] with [2, 5] gives [2, 5], while [3, 4] stays.
// Keep marks become 3 either way, and the restriction marks stay at 7.
TEST(DomainConverterTest, AnExistingStartParentIsTightenedOrOnlyMarked) {
  struct Case {
    DoubleInterval parentBounds;
    std::string expected;
  };
  const Case cases[] = {
      // Wider than the domain's start range: tightened.
      {{0, 8}, bounded(2, 5, 3, 7, true)},
      // Already within it: only marked.
      {{3, 4}, bounded(3, 4, 3, 7, true)},
  };
  for (const Case& c : cases) {
    Graph g;
    const PNode i = g.interval(true);
    const PNode start = g.parent(i, kind::kStart);
    start.setBounds(c.parentBounds);
    IntervalDomain& d = Graph::intervalOf(i);
    d.restrictStart(i, {2, 5});
    // The interval stays optional, so its start parent must stay failable.
    d.restrictVoid(i, {0, 1});
    g.convert();
    ASSERT_EQ(g.parentsOf(i, kind::kStart).size(), 1u);
    EXPECT_EQ(summary(start), c.expected);
  }
}

TEST(DomainConverterTest, FamilyOccurrencesBecomeCoveringConstraintsAndSums) {
  struct Case {
    const char* name;
    DoubleInterval global;
    NodeKind asserted;  // kind of the parent fixed to true
    int nbSums;
  };
  // The global range bounds how many of the three members hold a value. Exactly one is a partition
  // and at most one is disjoint, and these need no sums. A lower bound of 1 or more means a cover,
  // and bounds the covering constraint can't express, at most 2 or at least 2, need one sum for
  // each of the three values.
  const Case cases[] = {
      {"partition", {1, 1}, kind::kPartition, 0},
      {"disjoint", {0, 1}, kind::kDisjoint, 0},
      {"cover, at most 2", {1, 2}, kind::kCover, 3},
      {"at least 2", {2, 3}, kind::kCover, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode a = g.collection(kind::kSet, 3);
    const PNode b = g.collection(kind::kSet, 3);
    const PNode e = g.collection(kind::kSet, 3);
    Graph::domainOf(a).addIn(a, 0);
    Graph::domainOf(e).addOut(e, 1);
    const PNode f = g.family(3, {a, b, e});
    Graph::familyOf(f).restrictGlobalOccurrence(f, c.global);
    // New nodes are appended, so those made by the run have indices from here on.
    const std::uint32_t before = g.dag.nodeCount();
    g.convert();
    for (NodeKind k : {kind::kPartition, kind::kDisjoint, kind::kCover}) {
      const std::vector<PNode> found = g.parentsOf(f, k);
      ASSERT_EQ(found.size(), k == c.asserted ? 1u : 0u) << kernelKindName(k) << "\n" << toString(g.dag);
      if (!found.empty()) {
        EXPECT_EQ(summary(found[0]), bounded(1, 1, 1, 0, false));
      }
    }
    // The per-value sums of memberships (b is never known, so each has
    // one); the occurrence ranges that the global one implies give sums of
    // their own.
    std::vector<PNode> sums;
    for (std::uint32_t n = before; n < g.dag.nodeCount(); ++n) {
      const PNode s = g.dag.node(n);
      // A sum of nothing states nothing (and no engine evaluates one).
      if (s.type() == kind::kSum) {
        EXPECT_GT(s.operandCount(), 0u) << toString(g.dag);
      }
      // Picks sums over memberships and passes over those with other operands. Index order puts
      // them in order of value, which the loop below relies on and checks.
      if (s.type() == kind::kSum && s.operandCount() > 0 && s.operand(0).type() == kind::kContains) sums.push_back(s);
    }
    ASSERT_EQ(sums.size(), static_cast<std::size_t>(c.nbSums)) << toString(g.dag);
    for (std::size_t v = 0; v < sums.size(); ++v) {
      // Value 0 is known to be in a; value 1 is surely out of e.
      const PNode s = sums[v];
      // A known membership moves into the constant part and a value surely out is dropped. Value 0
      // gives 1 + b + e, value 1 gives a + b, and value 2 keeps all three operands.
      EXPECT_EQ(s.value(), v == 0 ? 1 : 0) << "value " << v;
      EXPECT_EQ(s.operandCount(), v == 0 ? 2u : v == 1 ? 2u : 3u) << "value " << v;
      for (PNode m : s.operands()) {
        EXPECT_EQ(m.type(), kind::kContains);
        EXPECT_EQ(m.operand(1).value(), static_cast<double>(v));
      }
      // The bounds are for the whole sum, constant part included, so they equal the global range
      // and are not shifted by 1 for value 0.
      EXPECT_EQ(s.lower(), c.global.lo);
      EXPECT_EQ(s.upper(), c.global.hi);
      EXPECT_FALSE(s.isFailable());
      EXPECT_NE(s.keepMarks(), 0);
    }
  }
}

TEST(DomainConverterTest, FamilyMissingAValueDoesNotCover) {
  Graph g;
  const PNode a = g.collection(kind::kSet, 3);
  const PNode b = g.collection(kind::kSet, 3);
  const PNode f = g.family(3, {a, b});
  // At most 2 of the 3 values occur in any member, so covering is surely false. This gives [0, 0]
  // with keep mark 2, and the cover parent must be the one node added.
  Graph::familyOf(f).restrictNbInValues(f, {0, 2});
  const std::uint32_t before = g.dag.nodeCount();
  g.convert();
  const std::vector<PNode> covers = g.parentsOf(f, kind::kCover);
  ASSERT_EQ(covers.size(), 1u) << toString(g.dag);
  EXPECT_EQ(summary(covers[0]), bounded(0, 0, 2, 0, false));
  EXPECT_EQ(g.dag.nodeCount(), before + 1) << toString(g.dag);
}

TEST(DomainConverterTest, FamilyTotalOccurrenceBecomesASumOfCounts) {
  Graph g;
  const PNode a = g.collection(kind::kSet, 4);
  const PNode b = g.collection(kind::kSet, 4);
  // The count of a is fixed at 2, so it enters the sum as its constant part and not as an operand.
  // The total reads 2 + count(b) in [3, 5], and b needs a count node.
  Graph::domainOf(a).restrictCount(a, {2, 2});
  const PNode f = g.family(4, {a, b});
  Graph::familyOf(f).restrictTotalOccurrence(f, {3, 5});
  g.convert();
  const std::vector<PNode> counts = g.parentsOf(b, kind::kCount);
  ASSERT_EQ(counts.size(), 1u) << toString(g.dag);
  ASSERT_EQ(counts[0].parentCount(), 1u);
  // The count of b has just one parent, so the first one is the sum.
  const PNode s = *counts[0].parents().begin();
  EXPECT_EQ(s.type(), kind::kSum);
  EXPECT_EQ(s.operandCount(), 1u);
  EXPECT_EQ(s.value(), 2);
  EXPECT_EQ(s.lower(), 3);
  EXPECT_EQ(s.upper(), 5);
  EXPECT_NE(s.keepMarks(), 0);
}

// A rounding mode left changed would alter later floating-point arithmetic on this thread. The
// narrowed count gives the run something to convert, and the mode is checked beforehand so that
// the final check means something.
TEST(DomainConverterTest, RunRestoresTheRoundingMode) {
  Graph g;
  const PNode l = g.collection(kind::kList, 10);
  Graph::domainOf(l).restrictCount(l, {2, 5});
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  g.convert();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace domain_converter_test
}  // namespace vorlan
