/*
 * Checks the operations that rearrange a whole graph: compaction, permutation, transfer of
 * parents, parent list rebuilding and the invariant check itself. Most tests start from one
 * five-node graph, change it, clear the recorded events and then compare both the columns and the
 * notices after one operation. The stored parent lists are looked at directly where it matters
 * whether a rebuild took place. The last test runs the operations on a very long chain with little
 * stack.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace p_dag_restructure_test {

using graph_test::RecordingNodeListener;
using graph_test::runOnSmallStack;
using Strings = std::vector<std::string>;
using Indices = std::vector<std::uint32_t>;

Indices indices(PNodeRange range) { return {range.indices().begin(), range.indices().end()}; }
// Copies the list as it is stored, without the rebuild that reading parents through a node handle
// triggers, so stale content stays visible.
Indices stored(const PNodeList& list) { return {list.begin(), list.end()}; }

void link(PNode parent, std::initializer_list<std::uint32_t> children) {
  parent.appendOperands(std::span<const std::uint32_t>(children.begin(), children.size()));
}

// x0, y1 integers; s2 = sum(x0, y1); a3 = abs(s2); n4 = not-used integer.
struct Diamond {
  // Node numbers in the tests follow from the creation order in the constructor, so a node
  // inserted there would shift the expectations.
  PDag dag;
  RecordingNodeListener listener;
  Diamond() {
    for (int i = 0; i < 2; ++i) dag.addNode(kind::kInteger, subvalue::kInt);
    link(dag.addNode(kind::kSum, subvalue::kInt), {0, 1});
    link(dag.addNode(kind::kAbs, subvalue::kInt), {2});
    dag.addNode(kind::kInteger, subvalue::kInt);
    // Attached last, so building the graph leaves no events. Tests that add nodes afterwards clear
    // the list themselves.
    dag.addListener(&listener);
  }
};

TEST(PDagRestructureTest, CompactingWithoutMarksKeepsIndicesAndSortsParents) {
  Diamond d;
  const PNode late = d.dag.addNode(kind::kMax, subvalue::kInt);
  link(late, {0});
  link(d.dag.node(2), {0});  // #0's parents now [2, 5, 2]
  EXPECT_EQ(stored(d.dag.storedParents(0)), (Indices{2, 5, 2}));
  d.listener.events.clear();
  d.dag.compact();
  // The notice is sent although every index stays the same.
  EXPECT_EQ(d.listener.events, Strings{"renumbered 0 1 2 3 4 5"});
  // Both entries of #2 survive, one for each of its slots that hold #0; only their order changes.
  EXPECT_EQ(stored(d.dag.storedParents(0)), (Indices{2, 2, 5}));
  EXPECT_EQ(d.dag.nodeCount(), 6u);
  d.dag.checkInvariants();
}

TEST(PDagRestructureTest, CompactingDropsMarkedNodesWithTheirRolesAndData) {
  Diamond d;
  const PNode list = d.dag.addNode(kind::kList, subvalue::kInt);  // #5
  static_cast<DomainSizeDataSet*>(list.dataSet())->domainSize = 9;
  d.dag.addConstraint(d.dag.node(3));
  d.dag.addConstraint(d.dag.node(4));
  d.dag.addObjective(d.dag.node(1), 1);
  d.dag.addObjective(d.dag.node(4), 0);
  d.dag.addObjective(d.dag.node(5), 1);
  d.dag.setModelIndex(5, 55);
  d.dag.setFlag(4, PNodeFlag::Tagged);
  // The survivors #1, #4 and #5 keep their relative order and become #0, #1 and #2.
  for (std::uint32_t i : {0u, 2u, 3u}) d.dag.setFlag(i, PNodeFlag::MarkedForRemoval);
  d.listener.events.clear();
  d.dag.compact();
  EXPECT_EQ(d.listener.events, Strings{"renumbered - 0 - - 1 2"});
  ASSERT_EQ(d.dag.nodeCount(), 3u);
  // Of the constraints #3 and #4 the first is dropped and the second is now #1.
  EXPECT_EQ(d.dag.constraints(), Indices{1});
  EXPECT_EQ(d.dag.objectives(), (Indices{0, 1, 2}));
  // Directions are matched to objectives by position, so both lists have to be filtered in step.
  EXPECT_EQ(d.dag.objectiveDirections(), (std::vector<std::int32_t>{1, 0, 1}));
  // The former #1 was used by the sum alone, and the sum is gone.
  EXPECT_EQ(d.dag.node(0).parentCount(), 0u);
  EXPECT_TRUE(d.dag.node(1).isTagged() && d.dag.node(1).isConstraint());
  EXPECT_EQ(d.dag.modelIndex(2), 55u);
  EXPECT_EQ(static_cast<DomainSizeDataSet*>(d.dag.dataSet(2))->domainSize, 9);
  EXPECT_NE(d.dag.domain(2), nullptr);
  EXPECT_EQ(d.dag.domain(1), nullptr);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(d.dag.flags(i) & 0x18, 0);
  d.dag.checkInvariants();
}

TEST(PDagRestructureTest, CompactingEverythingLeavesAnEmptyGraph) {
  Diamond d;
  d.dag.addConstraint(d.dag.node(3));
  d.dag.addObjective(d.dag.node(2), 0);
  // The marked nodes include a constraint and an objective, so the role lists have to be emptied
  // along with the nodes.
  for (std::uint32_t i = 0; i < 5; ++i) d.dag.setFlag(i, PNodeFlag::MarkedForRemoval);
  d.listener.events.clear();
  d.dag.compact();
  EXPECT_EQ(d.dag.nodeCount(), 0u);
  EXPECT_TRUE(d.dag.constraints().empty() && d.dag.objectives().empty() && d.dag.objectiveDirections().empty());
  EXPECT_EQ(d.listener.events, Strings{"renumbered - - - - -"});
  d.dag.checkInvariants();
}

TEST(PDagRestructureTest, TransferMovesEverySlotAndAnnouncesIt) {
  Diamond d;
  const PNode twice = d.dag.addNode(kind::kProduct, subvalue::kInt);  // #5 = x0 * x0
  link(twice, {0, 0});
  d.listener.events.clear();
  d.dag.transferParents(d.dag.node(0), d.dag.node(4));
  EXPECT_EQ(d.listener.events, Strings{"replaced #0 by #4"});
  // Both slots of the product are redirected; in the sum, the other operand keeps its place.
  EXPECT_EQ(stored(d.dag.operands(5)), (Indices{4, 4}));
  EXPECT_EQ(stored(d.dag.operands(2)), (Indices{4, 1}));
  EXPECT_EQ(d.dag.parentCount(0), 0u);
  EXPECT_TRUE(d.dag.storedParents(0).empty());
  // One slot of the sum and two of the product, counted per slot and not per parent.
  EXPECT_EQ(d.dag.parentCount(4), 3u);
  EXPECT_EQ(stored(d.dag.storedParents(4)), (Indices{2, 5, 5}));
  d.dag.checkInvariants();
  d.listener.events.clear();
  d.dag.transferParents(d.dag.node(0), d.dag.node(1));  // no parent: nothing, no notice
  d.dag.transferParents(d.dag.node(4), d.dag.node(4));
  EXPECT_TRUE(d.listener.events.empty());
  EXPECT_EQ(d.dag.parentCount(4), 3u);
}

TEST(PDagRestructureTest, TransferFromAStaleNodeRebuildsFirst) {
  Diamond d;
  const PNode other = d.dag.addNode(kind::kAbs, subvalue::kInt);  // #5 uses #2 too
  link(other, {2});
  d.dag.node(3).clearOperands();  // #2 stale, its list still [3, 5]
  // The stale list still names #3, which no longer has an operand slot to redirect. After the
  // rebuild #5 is the one parent moved.
  d.dag.transferParents(d.dag.node(2), d.dag.node(4));
  EXPECT_EQ(stored(d.dag.operands(5)), Indices{4});
  EXPECT_EQ(stored(d.dag.storedParents(4)), Indices{5});
  d.dag.checkInvariants();
}

TEST(PDagRestructureTest, RemoveParentDropsOnlyTheFirstEntry) {
  Diamond d;
  link(d.dag.node(3), {1});
  link(d.dag.node(3), {1});  // #1's parents [2, 3, 3]
  // One call stands for one operand slot, so the second entry of #3 remains and the count falls
  // from 3 to 2.
  d.dag.removeParent(1, 3);
  EXPECT_EQ(stored(d.dag.storedParents(1)), (Indices{2, 3}));
  EXPECT_EQ(d.dag.parentCount(1), 2u);
  d.dag.removeParent(1, 4);  // not listed: nothing
  EXPECT_EQ(d.dag.parentCount(1), 2u);
}

TEST(PDagRestructureTest, ReadingAStaleListRebuildsEveryList) {
  Diamond d;
  d.dag.node(2).clearOperands();
  // #4 is flagged by hand to show that the rebuild clears the flag beyond the nodes touched by
  // clearOperands.
  d.dag.setFlag(4, PNodeFlag::ParentsStale);
  EXPECT_TRUE(indices(d.dag.node(0).parents()).empty());
  for (std::uint32_t i = 0; i < d.dag.nodeCount(); ++i) EXPECT_FALSE(d.dag.testFlag(i, PNodeFlag::ParentsStale));
  // #1 was not asked for, yet its stored list is already up to date: reading #0 rebuilt the lists
  // of the whole graph.
  EXPECT_TRUE(d.dag.storedParents(1).empty());
  EXPECT_EQ(stored(d.dag.storedParents(2)), Indices{3});
}

TEST(PDagRestructureTest, PermutingMovesEveryColumnAndRenumbers) {
  Diamond d;
  const PNode list = d.dag.addNode(kind::kList, subvalue::kInt);  // #5
  static_cast<DomainSizeDataSet*>(list.dataSet())->domainSize = 3;
  d.dag.addConstraint(d.dag.node(3));
  d.dag.addObjective(d.dag.node(2), 1);
  d.dag.setModelIndex(2, 22);
  d.dag.node(1).setBounds({-4, 4});
  d.dag.setFlag(4, PNodeFlag::MarkedForRemoval);
  d.listener.events.clear();
  // order[new] is the old index, while the notice lists the new index of each old node. Old #5
  // goes to place 0, so the notice starts with 5 for old #0 and ends with 0 for old #5.
  const Indices order = {5, 3, 2, 4, 1, 0};
  d.dag.permute(order);
  EXPECT_EQ(d.listener.events, Strings{"renumbered 5 4 2 1 3 0"});
  EXPECT_EQ(d.dag.type(0), kind::kList);
  EXPECT_EQ(static_cast<DomainSizeDataSet*>(d.dag.dataSet(0))->domainSize, 3);
  EXPECT_EQ(d.dag.type(1), kind::kAbs);
  EXPECT_EQ(stored(d.dag.operands(1)), Indices{2});
  // The operands x0 and y1 are renumbered to 5 and 4 but keep their order in the sum.
  EXPECT_EQ(stored(d.dag.operands(2)), (Indices{5, 4}));
  EXPECT_EQ(d.dag.modelIndex(2), 22u);
  EXPECT_EQ(d.dag.node(4).getBounds(), (DoubleInterval{-4, 4}));
  EXPECT_EQ(d.dag.constraints(), Indices{1});
  EXPECT_EQ(d.dag.objectives(), Indices{2});
  // Old #4, now #3, carried a removal mark; permuting clears it and keeps the node.
  EXPECT_FALSE(d.dag.testFlag(3, PNodeFlag::MarkedForRemoval));
  EXPECT_EQ(stored(d.dag.storedParents(5)), Indices{2});
  d.dag.checkInvariants();
  d.listener.events.clear();
  Indices identity(d.dag.nodeCount());
  std::iota(identity.begin(), identity.end(), 0u);
  d.dag.permute(identity);
  EXPECT_EQ(d.listener.events, Strings{"renumbered 0 1 2 3 4 5"});
  EXPECT_EQ(d.dag.type(0), kind::kList);
}

TEST(PDagRestructureTest, PermuteRefusesAnOrderThatIsNoPermutation) {
  // One order is too short, one names #3 twice and leaves out #4, and one names #5 in a graph that
  // ends at #4.
  const Indices orders[] = {{0, 1, 2, 3}, {0, 1, 2, 3, 3}, {0, 1, 2, 3, 5}};
  for (const Indices& order : orders) {
    Diamond d;
    try {
      d.dag.permute(order);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "The order is not a permutation of the nodes.");
    }
    // The refusal comes before a change or a notice: the listener heard nothing and the sum is
    // still at #2.
    EXPECT_TRUE(d.listener.events.empty());
    EXPECT_EQ(d.dag.type(2), kind::kSum);
  }
}

TEST(PDagRestructureTest, CheckInvariantsNamesTheFirstViolation) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*breakIt)(PDag&);
    const char* message;
  };
  // Each entry damages a fresh graph in one way. For instance, #0 is used by one slot of the sum,
  // so a stored count of 3 contradicts the operands, and the pushed objective has no direction
  // beside it.
  const Case cases[] = {
      {"count", [](PDag& g) { g.setParentCount(0, 3); },
       "PDag invariant violated: node 0 has parent count 3 but 1 operand slots hold it"},
      {"list", [](PDag& g) { g.mutableParents(1).push_back(4); },
       "PDag invariant violated: the parent list of node 1 is not the inverse of the operands"},
      {"dangling", [](PDag& g) { g.mutableOperands(3)[0] = 9; },
       "PDag invariant violated: node 3 has the dangling operand 9"},
      {"cycle",
       [](PDag& g) {
         // The abs node #3 uses the sum #2, which uses #0, so this edge closes the ring.
         link(g.node(0), {3});
       },
       "PDag invariant violated: the graph has a cycle"},
      {"constraint", [](PDag& g) { g.setFlag(4, PNodeFlag::Constraint); },
       "PDag invariant violated: node 4 is flagged constraint but not listed"},
      {"objective", [](PDag& g) { g.mutableObjectives().push_back(2); },
       "PDag invariant violated: objectives and directions differ in length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diamond d;
    c.breakIt(d.dag);
    try {
      d.dag.checkInvariants();
      ADD_FAILURE() << "no violation found";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A chain of two million nodes, each using the previous one, goes through
// every whole-graph operation on a 512 KiB stack.
TEST(PDagRestructureTest, AChainOfTwoMillionNodesNeedsNoDeepStack) {
  constexpr std::uint32_t kNodes = 2000000;
  runOnSmallStack([] {
    PDag dag;
    dag.addNode(kind::kInteger, subvalue::kInt);
    // Node i uses node i - 1, so a recursive walk from the last node would go two million calls
    // deep.
    for (std::uint32_t i = 1; i < kNodes; ++i) {
      const std::uint32_t previous[] = {i - 1};
      dag.addNode(kind::kAbs, subvalue::kInt).appendOperands(previous);
    }
    dag.addConstraint(dag.node(kNodes - 1));
    dag.checkInvariants();
    Indices reversed(kNodes);
    // Filling from the back puts the largest index first. After permuting, node i uses node i + 1,
    // and the constraint sits on node 0.
    std::iota(reversed.rbegin(), reversed.rend(), 0u);
    dag.permute(reversed);
    dag.node(kNodes / 2).clearOperands();
    dag.rebuildParents();
    // The first half holds the users of the second half, so the kept nodes lose no operand. Node 0
    // is among the marked ones, which is why the copy has no constraint.
    for (std::uint32_t i = 0; i < kNodes / 2; ++i) dag.setFlag(i, PNodeFlag::MarkedForRemoval);
    dag.compact();
    dag.checkInvariants();
    const std::unique_ptr<PDag> copy = dag.clone();
    copy->checkInvariants();
    if (copy->nodeCount() != kNodes / 2 || !copy->constraints().empty())
      throw std::logic_error("unexpected chain after compaction");
  });
}

}  // namespace
}  // namespace vorlan
