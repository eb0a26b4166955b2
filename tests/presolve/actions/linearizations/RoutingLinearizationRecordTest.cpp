/*
 * Checks the tables that link graph nodes to routing arcs, assignments and permutation arcs, first
 * on the listener alone and then on a record attached to a graph. Entries are filed under a node's
 * index, so they have to move, or vanish, whenever the graph renumbers or removes nodes. The tests
 * edit the graph and read the tables straight afterwards, with no call to the record in between.
 * The last test does so at random against a simple model kept beside the graph.
 */
#include "presolve/actions/linearizations/RoutingLinearizationRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace routing_linearization_record_test {

// What a lookup returns for a node without an entry: all four fields are -1.
constexpr LinkedVariable kAbsent{-1, -1, -1, -1};

TEST(RoutingLinearizationRecordTest, ARenumberingMovesAnEntryAndUpdatesItsNode) {
  RoutingLinearizationListener listener;
  ASSERT_TRUE(listener.addArcVar(5, 2, 0, 4));
  // Indexed by the old node index and holding the new one. Six slots are needed for index 5 to be
  // covered; the slots without an entry stay at kNoNode.
  std::vector<std::uint32_t> renumbering(6, kNoNode);
  renumbering[5] = 3;
  listener.renumbered(renumbering);
  // The three values given after the node fill the first fields, and the last field repeats the
  // node's index. It has to change from 5 to 3 together with the key.
  EXPECT_EQ(listener.arcVar(3), (LinkedVariable{2, 0, 4, 3}));
  EXPECT_EQ(listener.arcVar(5), kAbsent);
}

TEST(RoutingLinearizationRecordTest, AnEntryFiledUnderATakenNodeIsDropped) {
  RoutingLinearizationListener listener;
  EXPECT_TRUE(listener.addAssignmentVar(7, 1, 10, 3));
  // The first entry wins and the return value reports the refusal; nothing of the second one is
  // merged in.
  EXPECT_FALSE(listener.addAssignmentVar(7, 2, 11, 4));
  EXPECT_EQ(listener.assignmentVar(7), (LinkedVariable{1, 10, 3, 7}));
  // The tables are separate: the same node may be filed in another one.
  EXPECT_TRUE(listener.addPermutationArcVar(7, 12, 0, 1));
  EXPECT_EQ(listener.permutationArcVar(7), (LinkedVariable{12, 0, 1, 7}));
  EXPECT_EQ(listener.arcVar(7), kAbsent);
}

TEST(RoutingLinearizationRecordTest, TheListsOfAStructureAreRecordedOnce) {
  PDag dag;
  RoutingLinearizationRecord record(dag);
  const PNode first = dag.addNode(kind::kList, subvalue::kInt);
  const PNode second = dag.addNode(kind::kList, subvalue::kInt);
  const PNode made = dag.addNode(kind::kList, subvalue::kInt);
  dag.setModelIndex(first.index, 40);
  dag.setModelIndex(second.index, 41);
  // A list with no counterpart in the model; it is recorded as -1 and keeps its place in the
  // sequence.
  dag.setModelIndex(made.index, kNoNode);
  // Deliberately not in node order: the record must keep the caller's order, which gives 41, 40,
  // -1.
  const PNode lists[] = {second, first, made};
  record.recordStructureLists(3, lists);
  const PNode other[] = {first};
  // A second call for structure 3 is ignored, even though its lists differ from the first.
  record.recordStructureLists(3, other);
  ASSERT_EQ(record.listsOfStructure().size(), 1u);
  EXPECT_EQ(record.listsOfStructure().at(3), (std::vector<std::int32_t>{41, 40, -1}));
}

TEST(RoutingLinearizationRecordTest, AStateWithoutRoutingEndsEmpty) {
  PDag dag;
  LinearizationState state(dag);
  // A reference into the state, so the write through the state further down is visible here only
  // if both share one set of counts.
  const RoutingLinearizationRecord& record = state.routingRecord();
  EXPECT_TRUE(record.listener().arcVars().empty());
  EXPECT_TRUE(record.listener().assignmentVars().empty());
  EXPECT_TRUE(record.listener().permutationArcVars().empty());
  EXPECT_TRUE(record.listsOfStructure().empty());
  EXPECT_EQ(state.routingCounts().heterogeneousFleet, 0u);
  EXPECT_EQ(state.routingCounts().homogeneousFleet, 0u);
  EXPECT_EQ(state.routingCounts().permutation, 0u);
  // The state's counts are the record's.
  state.routingCounts().homogeneousFleet = 2;
  EXPECT_EQ(record.counts().homogeneousFleet, 2u);
}

// A node removed from the graph takes its entries with it, and an entry of
// a node moved onto the index of a removed one follows its node rather
// than being dropped in favour of the stale entry.
TEST(RoutingLinearizationRecordTest, EntriesFollowTheirNodesThroughRemovalAndCompaction) {
  PDag dag;
  RoutingLinearizationRecord record(dag);
  std::vector<PNode> nodes;
  for (int i = 0; i < 4; ++i) nodes.push_back(dag.addNode(kind::kBoolean, subvalue::kBool));
  record.addArcVar(nodes[1], 0, 1, 2);
  record.addArcVar(nodes[2], 0, 2, 3);
  record.addAssignmentVar(nodes[1], 0, 9, 5);
  record.addPermutationArcVar(nodes[3], 8, 4, 6);
  // Without node 1, nodes 0, 2 and 3 become 0, 1 and 2. Node 2 thus lands on the very index whose
  // arc entry is being dropped, so stale entries must be gone before the others move.
  const PNode gone[] = {nodes[1]};
  removeNodes(dag, gone);
  ASSERT_EQ(dag.nodeCount(), 3u);
  EXPECT_EQ(record.arcVar(1), (LinkedVariable{0, 2, 3, 1}));
  // Index 2 now belongs to the former node 3, which has no arc entry.
  EXPECT_EQ(record.arcVar(2), kAbsent);
  EXPECT_EQ(record.assignmentVar(1), kAbsent);
  EXPECT_EQ(record.permutationArcVar(2), (LinkedVariable{8, 4, 6, 2}));
  // The sizes show that no stale entry is left under a key the lookups above don't ask for.
  EXPECT_EQ(record.listener().arcVars().size(), 1u);
  EXPECT_TRUE(record.listener().assignmentVars().empty());
  EXPECT_EQ(record.listener().permutationArcVars().size(), 1u);

  // A permutation moves every node; the entries swap keys with them.
  const std::uint32_t order[] = {2, 1, 0};
  dag.permute(order);
  EXPECT_EQ(record.arcVar(1), (LinkedVariable{0, 2, 3, 1}));
  EXPECT_EQ(record.permutationArcVar(0), (LinkedVariable{8, 4, 6, 0}));
  EXPECT_EQ(record.permutationArcVar(2), kAbsent);
}

// What an entry says, independent of where its node sits.
struct Filed {
  // 0 is the arc table, 1 the assignment table and 2 the permutation arc table; the same numbers
  // index `present` and `expected` below.
  int table = 0;
  std::int32_t a = 0, b = 0, c = 0;
};

// Random removals, permutations and additions over nodes that carry their
// identity as their value; after each edit the tables must equal those
// recomputed from the identities of the surviving nodes.
TEST(RoutingLinearizationRecordTest, RandomEditsAgreeWithARecomputation) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    PDag dag;
    RoutingLinearizationRecord record(dag);
    // The model: entries by node identity, not by index. It only grows, and the entries of a
    // removed node do no harm because no surviving node carries that identity.
    std::vector<std::vector<Filed>> byIdentity;
    int nextIdentity = 0;
    const auto addNode = [&] {
      const PNode n = dag.addNode(kind::kBoolean, subvalue::kBool);
      // Indices change with every removal or permutation, whereas the value travels with its node
      // and so identifies it.
      dag.setValue(n.index, nextIdentity++);
      byIdentity.emplace_back();
    };
    std::ostringstream log;
    for (int i = 0; i < 12; ++i) addNode();
    const auto fileSome = [&] {
      // The graph can be empty, and nodeCount() - 1 would then wrap round to the largest unsigned
      // value.
      for (int k = 0; k < 6 && dag.nodeCount() > 0; ++k) {
        const std::uint32_t at = std::uniform_int_distribution<std::uint32_t>(0, dag.nodeCount() - 1)(rng);
        const int table = std::uniform_int_distribution<int>(0, 2)(rng);
        // Braces fix left-to-right evaluation, so the three random draws come in a defined order
        // and a seed reproduces the same run.
        const Filed f{table, static_cast<std::int32_t>(rng() % 50), static_cast<std::int32_t>(rng() % 50),
                      static_cast<std::int32_t>(rng() % 50)};
        const PNode n = dag.node(at);
        const bool filed = table == 0   ? record.addArcVar(n, f.a, f.b, f.c)
                           : table == 1 ? record.addAssignmentVar(n, f.a, f.b, f.c)
                                        : record.addPermutationArcVar(n, f.a, f.b, f.c);
        const int identity = static_cast<int>(n.value());
        // Filing must be refused exactly when this node already has an entry in the same table; an
        // entry in another table doesn't count.
        bool taken = false;
        for (const Filed& g : byIdentity[identity]) taken = taken || g.table == table;
        EXPECT_EQ(filed, !taken);
        if (!taken) byIdentity[identity].push_back(f);
        log << " file" << table << "@" << at;
      }
    };
    fileSome();
    for (int step = 0; step < 25; ++step) {
      const int edit = std::uniform_int_distribution<int>(0, 3)(rng);
      // With fewer than two nodes this choice falls through to the last branch and files entries
      // instead.
      if (edit == 0 && dag.nodeCount() > 1) {
        std::vector<PNode> gone;
        // The nodes are collected first and removed together, as removing inside the loop would
        // shift the indices it walks over. The selection may be empty or take every node.
        for (std::uint32_t i = 0; i < dag.nodeCount(); ++i)
          if (rng() % 3 == 0) gone.push_back(dag.node(i));
        removeNodes(dag, gone);
        log << " remove" << gone.size();
      } else if (edit == 1) {
        std::vector<std::uint32_t> order(dag.nodeCount());
        std::iota(order.begin(), order.end(), 0u);
        std::shuffle(order.begin(), order.end(), rng);
        dag.permute(order);
        log << " permute";
      } else if (edit == 2) {
        addNode();
        log << " add";
      } else {
        fileSome();
      }
      SCOPED_TRACE("seed " + std::to_string(seed) + ", edits:" + log.str());
      std::size_t expected[3] = {0, 0, 0};
      for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
        const int identity = static_cast<int>(dag.node(i).value());
        bool present[3] = {false, false, false};
        for (const Filed& f : byIdentity[identity]) {
          // The first three fields are as filed, but the last must be the index the node has now.
          const LinkedVariable want{f.a, f.b, f.c, static_cast<std::int32_t>(i)};
          const LinkedVariable got = f.table == 0   ? record.arcVar(i)
                                     : f.table == 1 ? record.assignmentVar(i)
                                                    : record.permutationArcVar(i);
          EXPECT_EQ(got, want) << "node " << i << " table " << f.table;
          present[f.table] = true;
          ++expected[f.table];
        }
        // A node without an entry must read as absent, which catches an entry left behind at an
        // index that another node has taken over.
        if (!present[0]) {
          EXPECT_EQ(record.arcVar(i), kAbsent) << "node " << i;
        }
        if (!present[1]) {
          EXPECT_EQ(record.assignmentVar(i), kAbsent) << "node " << i;
        }
        if (!present[2]) {
          EXPECT_EQ(record.permutationArcVar(i), kAbsent) << "node " << i;
        }
      }
      // The sizes catch what the walk can't see: entries filed under an index past the last node.
      EXPECT_EQ(record.listener().arcVars().size(), expected[0]);
      EXPECT_EQ(record.listener().assignmentVars().size(), expected[1]);
      EXPECT_EQ(record.listener().permutationArcVars().size(), expected[2]);
    }
  }
}

}  // namespace routing_linearization_record_test
}  // namespace vorlan
