// The scheduling detection record and its driver: how tasks, groups,
// collections and bindings are named, the completeness of groups, the end
// conditions of the two final rules, and what the reformulation accepts of
// a detected structure.
#include "presolve/scheduling/SchedulingDetection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"

namespace vorlan {
namespace scheduling_detection_test {

using rewrite_test::Builder;
// Graph::op gives nodes the type kI unless told otherwise, so comparisons, logical nodes and
// partitions pass kB explicitly.
constexpr SubValueType kI = subvalue::kInt;
constexpr SubValueType kB = subvalue::kBool;

// Builds a presolve graph directly, without a model or a conversion. The builder is initialized
// from dag, so dag must be declared first.
struct Graph {
  PDag dag;
  Builder b{dag};
  // List and decision names take their number from the names the builder already holds, which
  // keeps generated names apart.
  PNode list(std::int64_t n) { return rewrite_test::namedList(b, "L" + std::to_string(b.names.size()), n); }
  PNode family(const std::vector<PNode>& lists, std::int64_t n) {
    const PNode f = addCollectionFamily(dag, n);
    for (const PNode l : lists) f.addOperand(l);
    return f;
  }
  // The default bounds 0 and 100 are what the task test later expects as the start range of a
  // task.
  PNode var(double lo = 0, double hi = 100) { return b.integer("x" + std::to_string(b.names.size()), lo, hi); }
  PNode c(double v) { return b.constant(v); }
  PNode op(NodeKind k, const std::vector<PNode>& operands, SubValueType s = kI) { return b.op(k, s, operands); }
  // Hands the node back so that a test can keep it as the root under which a detected condition is
  // looked up.
  PNode constraint(PNode n) {
    dag.addConstraint(n);
    return n;
  }
  // Narrows the size through the list's domain, without adding a count node. The cast is
  // unchecked, so the node must be a list; lo = hi fixes the size.
  static void fixSize(PNode list, double lo, double hi) {
    static_cast<CollectionDomain*>(list.domain())->restrictCount(list, {lo, hi});
  }
};

TEST(SchedulingDetectionTest, TasksAreNamedByTheirStartAndEndNodes) {
  Graph g;
  const PNode s1 = g.var(), e1 = g.var(), s2 = g.var(), e2 = g.var(), s3 = g.var();
  SchedulingDetectionContext c(g.dag, 10);
  const int t1 = c.findOrAddTask(s1, e1);
  const int t2 = c.findOrAddTask(s2, e2);
  EXPECT_EQ(t1, 0);
  EXPECT_EQ(t2, 1);
  struct Case {
    std::string what;
    PNode start, end;
    int expected;
  };
  // A pair that reuses a known node in another combination is refused with -1 rather than stored
  // as a new task. A start alone is enough to find its task, but a node known as an end does not
  // count as a start.
  const std::vector<Case> cases = {
      {"the same pair", s1, e1, t1},
      {"a known start with a new end", s1, s3, -1},
      {"a new start with a known end", s3, e2, -1},
      {"start and end of two tasks", s1, e2, -1},
      {"a known start alone", s2, PNode{}, t2},
      {"the end of a task as a start alone", e1, PNode{}, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(c.findOrAddTask(k.start, k.end), k.expected);
  }
  // None of the lookups above added a task, including the refused ones.
  EXPECT_EQ(c.tasks.size(), 2u);
  EXPECT_EQ(c.tasks[0].startRange, (Int64Interval{0, 100}));
  // A task identified by its start alone has no end.
  const int t3 = c.findOrAddTask(s3, PNode{});
  EXPECT_TRUE(c.tasks[std::size_t(t3)].end.isEmpty());
  // Without an end node the end range stays open below, shown by the smallest 64-bit value.
  EXPECT_EQ(c.tasks[std::size_t(t3)].endRange.lo, std::numeric_limits<std::int64_t>::min());
  // Constants never identify a task: the same constant start twice gives
  // two tasks.
  const PNode zero = g.c(0);
  const int a = c.findOrAddTaskOfPair(zero, PNode{});
  const int b = c.findOrAddTaskOfPair(zero, PNode{});
  EXPECT_NE(a, b);
  // One binding per (group, task, value).
  const int group = c.groupOf(g.list(3));
  EXPECT_EQ(c.findOrAddBinding(group, t1, 0), c.findOrAddBinding(group, t1, 0));
  EXPECT_NE(c.findOrAddBinding(group, t1, 0), c.findOrAddBinding(group, t1, 1));
}

TEST(SchedulingDetectionTest, AnEndIsADecisionOrAConstantOfItsOwn) {
  Graph g;
  const PNode start = g.var();
  struct Case {
    std::string what;
    PNode candidate;
    bool kept;
  };
  // The last candidate is start + 3: the builder's longer op form takes a constant term after the
  // operands. It follows from the start, so it is no end of its own.
  const std::vector<Case> cases = {
      {"an integer decision", g.var(), true},
      {"a boolean decision", g.b.boolean("b"), true},
      {"an integer constant", g.c(7), true},
      {"a float constant", g.c(0.5), false},
      {"the start itself", start, false},
      {"the start plus a duration", g.b.op(kind::kSum, kI, {start}, 3, {}), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A refused candidate comes back as the empty node, which findOrAddTask takes to mean a task
    // known by its start alone.
    EXPECT_EQ(SchedulingDetectionContext::endNodeOf(start, k.candidate), k.kept ? k.candidate : PNode{});
  }
}

// A list held by two families has no owner: it and every other such list
// share one group without owner; a family's lists share the family's group.
TEST(SchedulingDetectionTest, CollectionsFallIntoTheGroupOfTheirOwner) {
  Graph g;
  const PNode shared1 = g.list(3), shared2 = g.list(3), member = g.list(3), lone = g.list(3);
  // member lies in this family only, while both shared lists are also in f2. That difference
  // decides who has an owner.
  const PNode f1 = g.family({shared1, shared2, member}, 3);
  const PNode f2 = g.family({shared1, shared2}, 3);
  SchedulingDetectionContext c(g.dag, 10);
  // Families are collected before the first owner is asked for, because the owner of a list
  // depends on how many families hold it.
  collectFamilies(c);
  EXPECT_EQ(c.familyNodes.size(), 2u);
  EXPECT_TRUE(c.ownerOf(shared1).isEmpty());
  EXPECT_EQ(c.ownerOf(member), f1);
  EXPECT_EQ(c.ownerOf(lone), lone);
  const int a = c.findOrAddCollection(shared1, kSequenceCollection, 0);
  const int b = c.findOrAddCollection(shared2, kSequenceCollection, 1);
  const int m = c.findOrAddCollection(member, kSequenceCollection, 2);
  const int l = c.findOrAddCollection(lone, kTaskCollection, 3);
  // A list already registered keeps its index and its first kind; the kind and position passed
  // here are ignored.
  EXPECT_EQ(c.findOrAddCollection(shared1, kTaskCollection, 9), a);
  EXPECT_EQ(c.collections[std::size_t(a)].kind, kSequenceCollection);
  EXPECT_EQ(c.collections[std::size_t(a)].group, c.collections[std::size_t(b)].group);
  EXPECT_TRUE(c.groupOfCollection(a).owner.isEmpty());
  EXPECT_EQ(c.groupOfCollection(m).owner, f1);
  EXPECT_EQ(c.groupOfCollection(l).owner, lone);
  // One group without owner for the two shared lists, one for f1 and one for the lone list. f2
  // gets none, since it owns neither of its lists.
  EXPECT_EQ(c.groups.size(), 3u);
  // A virtual collection gets a fresh group each time.
  const int v1 = c.addVirtualCollection(0), v2 = c.addVirtualCollection(1);
  EXPECT_NE(c.collections[std::size_t(v1)].group, c.collections[std::size_t(v2)].group);
  EXPECT_EQ(c.collections[std::size_t(v1)].kind, kTaskCollection);
  (void)f2;
}

TEST(SchedulingDetectionTest, AModelWithoutCollectionsIsNoSchedulingModel) {
  Graph g;
  const PNode x = g.var(), y = g.var();
  g.constraint(g.op(kind::kLeq, {g.op(kind::kSum, {x, y}), g.c(5)}, kB));
  SchedulingDetectionContext c(g.dag, 316);
  EXPECT_FALSE(detectSchedulingStructure(c));
}

TEST(SchedulingDetectionTest, CompletenessOfGroups) {
  struct Case {
    std::string what;
    bool complete;
    // The witness is the node that proves completeness. It stays empty when the proof comes from a
    // domain, or when there is no owner to prove anything about.
    std::string witness;  // kind name of the witness, empty for none
    std::size_t idle;
  };
  const std::vector<Case> cases = {
      {"a list with count(L) = n", true, "count", 0},
      {"a list of free size", false, "", 0},
      {"a list that must hold every value", true, "", 0},
      {"a family in a partition, the other member empty", true, "partition", 1},
      {"a family whose other member may hold values", false, "", 0},
      {"a family each value of which lies in one list", true, "", 0},
      {"no owner", true, "", 0},
  };
  // The index selects both the expected row and the graph built in the switch, so the rows and the
  // case labels must stay in the same order.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.what);
    Graph g;
    const PNode l = g.list(4), other = g.list(4);
    SchedulingDetectionContext* context = nullptr;
    PNode owner = l;
    switch (i) {
      case 0: {
        const PNode count = g.op(kind::kCount, {l});
        // A list over 4 values whose count is exactly 4 holds all of them, and this count node is
        // the expected witness.
        count.setBounds({4, 4});
        break;
      }
      case 1:
        // A size of 3 would leave one value out, so the group is not complete.
        g.op(kind::kCount, {l}).setBounds({3, 4});
        break;
      case 2:
        // The same fact as in case 0, but stated in the domain, so there is no node to report as
        // witness.
        Graph::fixSize(l, 4, 4);
        break;
      case 3:
        owner = g.family({l, other}, 4);
        // With the other list fixed to size 0, the partition leaves all four values to l. The
        // empty list is then expected among the idle collections.
        Graph::fixSize(other, 0, 0);
        g.constraint(g.op(kind::kPartition, {owner}, kB));
        break;
      case 4:
        owner = g.family({l, other}, 4);
        // Here the other list may take values and is not registered below, so the registered lists
        // do not cover all values.
        g.constraint(g.op(kind::kPartition, {owner}, kB));
        break;
      case 5: {
        owner = g.family({l}, 4);
        // Each value occurs exactly once over the family and l is its sole list, so l holds them
        // all. No constraint states this, hence no witness.
        static_cast<CollectionFamilyDomain*>(owner.domain())->restrictGlobalOccurrence(owner, {1, 1});
        break;
      }
      default:
        owner = PNode{};
    }
    // Built after the switch so that the context sees the finished graph.
    SchedulingDetectionContext c(g.dag, 10);
    context = &c;
    collectFamilies(c);
    int group = 0;
    if (owner.isEmpty()) {
      group = c.groupOf(PNode{});
    } else {
      // Registering l puts it in the group of its owner, which is l itself in the first cases and
      // the family in the others. The index returned is that of the collection, so the group is
      // read from it.
      group = int(c.collections[std::size_t(c.findOrAddCollection(l, kSequenceCollection, 0))].group);
    }
    // Fills complete and witness of the group and adds idle collections to the context; the checks
    // below read all three.
    assessCompleteness(c, group);
    const CollectionGroup& result = context->groups[std::size_t(group)];
    EXPECT_EQ(result.complete, k.complete);
    EXPECT_EQ(result.witness.isEmpty() ? std::string() : std::string(kernelKindName(result.witness.type())),
              k.witness);
    ASSERT_EQ(c.idleCollections.size(), k.idle);
    for (const int idle : c.idleCollections) {
      EXPECT_EQ(c.collections[std::size_t(idle)].node, other);
      EXPECT_EQ(c.collections[std::size_t(idle)].kind, kIdleCollection);
      EXPECT_EQ(c.idleCollectionNodes(), std::vector<PNode>{other});
    }
  }
}

// The end conditions of one rooted node.
std::vector<EndCondition> endConditionsAt(const std::vector<EndCondition>& all, PNode root) {
  std::vector<EndCondition> out;
  // The first node of a condition is its root, so a condition must hold at least one node.
  for (const EndCondition& e : all)
    if (e.nodes.front() == root) out.push_back(e);
  return out;
}

TEST(SchedulingDetectionTest, EndConditionsOfARegisteredList) {
  struct Case {
    std::string what;
    std::int64_t sizeFixedTo;  // -1: free
    std::int64_t position;     // -1: count(L) - 1
    std::int64_t excluded;     // -1: the element's bounds [2, 4]
    bool recorded;
    std::vector<int> values;
    std::uint32_t forbidden, atEnd;
  };
  // The list ranges over 0..6, so an element in [2, 4] excludes 0, 1, 5 and 6. Position 3 is the
  // last one when the size is fixed to 4; with a free size it is neither the first nor surely the
  // last, and nothing is recorded. Excluding 7 removes no value the list could hold.
  const std::vector<Case> cases = {
      {"at(L, 0) in [2, 4]", -1, 0, -1, true, {0, 1, 5, 6}, 1, 0},
      {"at(L, 3) != 5, size fixed to 4", 4, 3, 5, true, {5}, 1, 1},
      {"at(L, 3) != 5, size free", -1, 3, 5, false, {}, 0, 0},
      {"at(L, 0) != 5", -1, 0, 5, true, {5}, 1, 0},
      {"at(L, count(L) - 1) in [2, 4]", -1, -1, -1, true, {0, 1, 5, 6}, 1, 1},
      {"at(L, 0) != 7, beyond the values", -1, 0, 7, false, {}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Graph g;
    const PNode l = g.list(7);
    if (k.sizeFixedTo >= 0) Graph::fixSize(l, double(k.sizeFixedTo), double(k.sizeFixedTo));
    // Without a fixed position the index is count(L) - 1, written as a sum over the count with the
    // constant term -1.
    const PNode index =
        k.position >= 0 ? g.c(double(k.position)) : g.b.op(kind::kSum, kI, {g.op(kind::kCount, {l})}, -1, {});
    const PNode element = g.op(kind::kAt, {l, index});
    // The root is the element itself when its bounds state the condition, and the comparison when
    // a value is excluded.
    PNode root = element;
    if (k.excluded >= 0) {
      root = g.constraint(g.op(kind::kNeq, {element, g.c(double(k.excluded))}, kB));
    } else {
      element.setBounds({2, 4});
    }
    SchedulingDetectionContext c(g.dag, 10);
    // The rule reports on registered collections, so the list is registered before matching
    // starts.
    c.findOrAddCollection(l, kSequenceCollection, 0);
    std::vector<EndCondition> ends;
    PMatcher matcher(g.dag, c.typeCounts);
    // The rule only attaches to the matcher here; ends is filled when matchAll runs.
    addSequenceEndRule(matcher, c, ends);
    matcher.matchAll();
    const std::vector<EndCondition> found = endConditionsAt(ends, root);
    ASSERT_EQ(found.size(), k.recorded ? 1u : 0u);
    // Nothing was found in these cases, so there is no first entry to inspect.
    if (!k.recorded) continue;
    EXPECT_EQ(found[0].collections, std::vector<PNode>{l});
    EXPECT_EQ(found[0].values, k.values);
    EXPECT_EQ(found[0].forbidden, k.forbidden);
    EXPECT_EQ(found[0].atEnd, k.atEnd);
  }
}

// The list of a complete family that holds value 2: its first element
// fixed to 2 forces 2 at the start; its last element different from 2,
// the element ranging over the other values, excludes it at the end.
TEST(SchedulingDetectionTest, EndConditionsOfTheListHoldingAValue) {
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "last element" : "first element");
    Graph g;
    const PNode a = g.list(4), b = g.list(4);
    const PNode f = g.family({a, b}, 4);
    // The partition places each value in exactly one list, so some list is sure to hold 2.
    g.constraint(g.op(kind::kPartition, {f}, kB));
    const PNode v = g.c(2);
    // find gives the index of the list that holds 2, and at_list turns this index back into that
    // list, although which one it is remains open.
    const PNode k = g.op(kind::kFind, {f, v});
    const PNode listOfV = g.b.op(kind::kAtList, kI, {f, k});
    const PNode index =
        last ? g.b.op(kind::kSum, kI, {g.op(kind::kCount, {listOfV})}, -1, {}) : g.c(0);
    const PNode element = g.op(kind::kAt, {listOfV, index});
    PNode root = element;
    if (last) {
      // These bounds admit all four values, so the exclusion comes from the comparison alone. Its
      // constant stands on the left, unlike in the test above.
      element.setBounds({0, 3});
      root = g.constraint(g.op(kind::kNeq, {g.c(2), element}, kB));
    } else {
      // Bounds of a single value force the first element to be 2.
      element.setBounds({2, 2});
    }
    SchedulingDetectionContext c(g.dag, 10);
    collectFamilies(c);
    const int group = int(c.collections[std::size_t(c.findOrAddCollection(a, kSequenceCollection, 0))].group);
    // The second list must be registered before completeness is assessed: it may hold values, and
    // an unregistered member of that kind keeps the group incomplete.
    c.findOrAddCollection(b, kSequenceCollection, 1);
    assessCompleteness(c, group);
    ASSERT_TRUE(c.groups[std::size_t(group)].complete);
    std::vector<EndCondition> ends;
    PMatcher matcher(g.dag, c.typeCounts);
    addFamilyEndRule(matcher, c, ends);
    matcher.matchAll();
    const std::vector<EndCondition> found = endConditionsAt(ends, root);
    ASSERT_EQ(found.size(), 1u);
    // Either list may be the one that holds 2, so the condition names both.
    EXPECT_EQ(found[0].collections, (std::vector<PNode>{a, b}));
    EXPECT_EQ(found[0].values, std::vector<int>{2});
    // A forced value is reported with forbidden 0, an excluded one with 1.
    EXPECT_EQ(found[0].forbidden, last ? 1u : 0u);
    EXPECT_EQ(found[0].atEnd, last ? 1u : 0u);
  }
}

// A family of `values` values whose first `lists` lists each carry a
// sequence structure, one task (start decision, end as given) per value.
struct Sequences {
  // The context is initialized from the graph, so the graph must be declared before it.
  Graph g;
  SchedulingDetectionContext c{g.dag, 316};
  std::vector<PNode> lists;

  Sequences(std::size_t count, std::int64_t values, bool endDecisions = false) {
    for (std::size_t i = 0; i < count; ++i) lists.push_back(g.list(values));
    g.family(lists, values);
    collectFamilies(c);
    for (std::size_t i = 0; i < count; ++i) {
      const int collection = c.findOrAddCollection(lists[i], kSequenceCollection, int(i));
      CollectionGroup& group = c.groups[c.collections[std::size_t(collection)].group];
      // All lists belong to one family and share its group. The first list creates the tasks and
      // bindings, and the later ones find them there and reuse them.
      if (group.bindings.empty()) {
        for (std::int64_t v = 0; v < values; ++v) {
          const PNode start = g.var();
          const int t = c.findOrAddTaskOfPair(start, endDecisions ? g.var() : PNode{});
          group.bindings.push_back(c.findOrAddBinding(int(c.collections[std::size_t(collection)].group), t, int(v)));
        }
      }
      SequenceStructure s;
      s.collection = std::uint32_t(collection);
      // Each sequence lists all bindings of the group as entries. The value 2 gives the tasks the
      // non-zero duration that the test with end decisions needs.
      for (const int b : group.bindings) s.entries.push_back({b, 2, {}});
      c.sequenceStructures.push_back(s);
    }
  }
};

TEST(SchedulingDetectionTest, TheReformulationCountsTheLiteralsOfEverySequence) {
  Sequences s(3, 300);
  // A sequence of n entries counts n(n + 1) / 2 literals: 300 * 301 / 2 = 45150, and three
  // sequences give 135450.
  EXPECT_EQ(s.c.literalCount(), 3u * 45150u);
  struct Case {
    std::uint64_t limit;
    bool accepted;
  };
  // The limit is inclusive: 135450 is accepted, one less is refused.
  for (const Case k : {Case{100000, false}, Case{135450, true}, Case{135449, false}, Case{1u << 31, true}}) {
    SCOPED_TRACE(k.limit);
    EXPECT_EQ(s.c.reformulationAcceptable(k.limit), k.accepted);
  }
  EXPECT_EQ(s.c.candidatesOf(s.c.sequenceStructures[2]).size(), 300u);
}

TEST(SchedulingDetectionTest, StructuresTheReformulationDoesNotHandleMakeItDecline) {
  struct Case {
    std::string what;
    bool cumulative, constArray, endDecisions;
  };
  const std::vector<Case> cases = {
      {"a capacity structure", true, false, false},
      {"a constant array", false, true, false},
      {"tasks of non-zero duration with end decisions", false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Sequences s(2, 4, k.endDecisions);
    // One default-built entry is enough to decline, whatever it contains.
    if (k.cumulative) s.c.cumulativeStructures.push_back(CumulativeStructure{});
    if (k.constArray) s.c.constArrays.emplace_back();
    // The two sequences need just 20 literals, far below this limit, so the size is not what makes
    // the reformulation decline.
    EXPECT_FALSE(s.c.reformulationAcceptable(100000));
  }
  Sequences plain(2, 4);
  // Four entries count 4 * 5 / 2 = 10 literals, twice that for two sequences, so 20 is the
  // smallest limit accepted.
  EXPECT_TRUE(plain.c.reformulationAcceptable(20));
  EXPECT_FALSE(plain.c.reformulationAcceptable(19));
}

// Membership and succession conditions read as exclusion and pair facts of
// the sequences; conditions on a collection without sequence are left out.
TEST(SchedulingDetectionTest, ConditionsBecomeFactsOfTheirSequence) {
  Sequences s(2, 4);
  // This collection has no sequence structure, so the condition placed on it below must yield no
  // fact.
  const int other = s.c.addVirtualCollection(0);
  // Both lists share one group, so the same bindings serve conditions on collection 0 and on
  // collection 1.
  const std::uint32_t b2 = std::uint32_t(s.c.bindingOfValue(1, 2)), b3 = std::uint32_t(s.c.bindingOfValue(1, 3));
  s.c.membershipConditions.push_back({PNode{}, 1, b2, kMustBeIn});
  s.c.membershipConditions.push_back({PNode{}, std::uint32_t(other), b2, kMustBeOut});
  s.c.membershipConditions.push_back({PNode{}, 0, b3, kMustBeOut});
  s.c.successionConditions.push_back({PNode{}, 0, 2, b2, 3, b3, kMustFollow});
  s.c.successionConditions.push_back({PNode{}, 1, 3, b3, 2, b2, kMustNotFollow});
  const std::vector<ExclusionFact> exclusions = s.c.exclusionFacts();
  // Three conditions give two facts, in the order they were pushed. Must-be-in becomes mode 0 and
  // must-be-out mode 1.
  ASSERT_EQ(exclusions.size(), 2u);
  // Sequences and collections have the same numbers here because Sequences registers both in the
  // same order.
  EXPECT_EQ(exclusions[0].sequence, 1u);
  EXPECT_EQ(exclusions[0].binding, b2);
  EXPECT_EQ(exclusions[0].mode, 0);
  EXPECT_EQ(exclusions[1].sequence, 0u);
  EXPECT_EQ(exclusions[1].mode, 1);
  const std::vector<PairFact> pairs = s.c.pairFacts();
  // Both succession conditions lie on lists with a sequence, so both are kept; must-follow becomes
  // mode 0 and must-not-follow mode 1.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, b2);
  EXPECT_EQ(pairs[0].second, b3);
  EXPECT_EQ(pairs[0].mode, 0);
  EXPECT_EQ(pairs[1].sequence, 1u);
  EXPECT_EQ(pairs[1].mode, 1);
}

}  // namespace scheduling_detection_test
}  // namespace vorlan

namespace vorlan {
namespace scheduling_detection_test {

// Conditions that presolve states through bounds rather than constraint
// flags: an index_of narrowed to the list's positions, one fixed to -1, a
// contains fixed to 0, a negated contains fixed to 1, and a violation of a
// succession fixed to 0.
TEST(SchedulingDetectionTest, ConditionsStatedByBounds) {
  Graph g;
  const PNode l = g.list(4);
  std::vector<PNode> starts;
  for (int v = 0; v < 4; ++v) starts.push_back(g.var());
  // One constant node per value, as the conversion shares them.
  std::vector<PNode> values;
  for (int v = 0; v < 4; ++v) values.push_back(g.c(v));
  const auto indexOf = [&](int v) { return g.op(kind::kIndexOf, {l, values[std::size_t(v)]}); };
  const auto contains = [&](int v) { return g.op(kind::kContains, {l, values[std::size_t(v)]}, kB); };
  // The range covers all positions of a list over 4 values but leaves out -1, the index of an
  // absent value, so 3 must be in the list.
  indexOf(3).setBounds({0, 3});
  indexOf(2).setBounds({-1, -1});
  contains(1).setBounds({0, 0});
  // A negation fixed to 1 means contains is 0, so value 0 must stay out.
  g.op(kind::kNot, {contains(0)}, kB).setBounds({1, 1});
  // Between: index_of(L, 1) within [0, 2] says nothing.
  indexOf(1).setBounds({0, 2});
  // True when 3 does not stand directly after 2: the position of 3 differs from the position of 2
  // plus one.
  const PNode next = g.op(kind::kNeq, {indexOf(3), g.b.op(kind::kSum, kI, {indexOf(2)}, 1, {})}, kB);
  // Both values are in the list and 3 does not directly follow 2. Fixing this to 0 means that
  // whenever both are present, 3 comes right after 2.
  const PNode violation = g.op(kind::kAnd, {contains(2), contains(3), next}, kB);
  violation.setBounds({0, 0});
  // The context counts the graph's nodes when it is built: after them.
  SchedulingDetectionContext c(g.dag, 10);
  const int collection = c.findOrAddCollection(l, kSequenceCollection, 0);
  // This is the first group of the context, so the literal 0 passed to findOrAddBinding below
  // names the same group.
  CollectionGroup& group = c.groups[c.collections[std::size_t(collection)].group];
  for (int v = 0; v < 4; ++v)
    group.bindings.push_back(c.findOrAddBinding(0, c.findOrAddTaskOfPair(starts[std::size_t(v)], PNode{}), v));
  detectMembershipConditions(c);
  std::vector<std::pair<int, int>> found;
  for (const MembershipCondition& m : c.membershipConditions) found.emplace_back(m.kind, c.bindings[m.binding].value);
  // Kind 0 is must be in and kind 1 must be out. The order is that of the conditions: index_of for
  // 3 and 2, then contains for 1, then the negated contains for 0.
  EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{0, 3}, {1, 2}, {1, 1}, {1, 0}}));
  detectSuccessionConditions(c);
  ASSERT_EQ(c.successionConditions.size(), 1u);
  // The violation node was not added as a constraint; its bounds alone make it the source of the
  // condition.
  EXPECT_EQ(c.successionConditions[0].constraint, violation);
  EXPECT_EQ(c.successionConditions[0].kind, kMustFollow);
  EXPECT_EQ(c.successionConditions[0].firstValue, 2u);
  EXPECT_EQ(c.successionConditions[0].secondValue, 3u);
}

}  // namespace scheduling_detection_test
}  // namespace vorlan
