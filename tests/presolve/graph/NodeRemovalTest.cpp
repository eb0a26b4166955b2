/*
 * Checks how nodes leave a PDag: PDagCleaner works out which nodes can go, and removeNodes takes
 * them out and renumbers the rest. The table tests build a small graph, give seeds to
 * collectRemovable, compare its result and output order with the expected ones, and pass that
 * output on to removeNodes. Nodes are numbered in the order they are created, so the cases name
 * them by literal index. A recording listener shows which events a removal sends and in what
 * order.
 */
#include "presolve/graph/NodeRemoval.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace node_removal_test {

using graph_test::RecordingNodeListener;
using graph_test::runOnSmallStack;
using Strings = std::vector<std::string>;
using Indices = std::vector<std::uint32_t>;

// The operands are indices of nodes already in the graph; giving an index twice fills two slots
// with the same node.
PNode add(PDag& dag, NodeKind type, std::initializer_list<std::uint32_t> operands = {}) {
  const PNode n = dag.addNode(type, subvalue::kInt);
  n.appendOperands(std::span<const std::uint32_t>(operands.begin(), operands.size()));
  return n;
}

Indices indicesOf(const std::vector<PNode>& nodes) {
  Indices out;
  for (PNode n : nodes) out.push_back(n.index);
  return out;
}

std::vector<PNode> nodesOf(PDag& dag, const Indices& indices) {
  std::vector<PNode> out;
  for (std::uint32_t i : indices) out.push_back(dag.node(i));
  return out;
}

// Both nodes are listed, but #1 is still the operand of #2, which is not. The whole list has to be
// checked before the first node is taken out, since a check made node by node would already have
// announced #0.
TEST(NodeRemovalTest, AnUnlistedParentIsRefusedBeforeAnyListenerHearsOfARemoval) {
  PDag dag;
  const PNode free = add(dag, kind::kInteger);
  const PNode used = add(dag, kind::kInteger);
  add(dag, kind::kAbs, {used.index});
  RecordingNodeListener heard;
  dag.addListener(&heard);
  // The node without parents comes first: it must not be announced.
  const PNode listed[] = {free, used};
  try {
    removeNodes(dag, listed);
    FAIL() << "no exception";
  } catch (const PreprocessorError& e) {
    EXPECT_STREQ(e.what(), "Cannot remove a node with parents");
  }
  EXPECT_TRUE(heard.events.empty());
  EXPECT_EQ(dag.nodeCount(), 3u);
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) EXPECT_FALSE(dag.testFlag(i, PNodeFlag::MarkedForRemoval));
  dag.checkInvariants();
  // The listener is a local declared after the graph and is destroyed first, so it is unregistered
  // while both still exist.
  dag.removeListener(&heard);
}

TEST(NodeRemovalTest, ANodeGoesWithAllItsParentsInAnyListOrder) {
  // Node 1 is an operand of 2 and 3, and 2 is an operand of 3. In the order 1, 2, 3 operands come
  // before their parents, which is allowed because it counts whether a parent is listed, not
  // where.
  const Indices orders[] = {{1, 2, 3}, {3, 2, 1}, {2, 3, 1}};
  for (const Indices& order : orders) {
    PDag dag;
    add(dag, kind::kInteger);                  // #0 stays
    const PNode leaf = add(dag, kind::kInteger);  // #1
    const PNode mid = add(dag, kind::kAbs, {leaf.index});
    add(dag, kind::kSum, {mid.index, leaf.index, 0});
    dag.addConstraint(dag.node(3));
    RecordingNodeListener heard;
    dag.addListener(&heard);
    removeNodes(dag, nodesOf(dag, order));
    Strings expected;
    for (std::uint32_t i : order) expected.push_back("removed #" + std::to_string(i));
    // One renumbering follows the last removal. It has an entry per old index: #0 keeps 0, and the
    // dashes stand for the three removed nodes.
    expected.push_back("renumbered 0 - - -");
    EXPECT_EQ(heard.events, expected);
    EXPECT_EQ(dag.nodeCount(), 1u);
    EXPECT_TRUE(dag.constraints().empty());
    dag.checkInvariants();
    dag.removeListener(&heard);
  }
}

TEST(NodeRemovalTest, AnEmptyListTouchesNothing) {
  PDag dag;
  add(dag, kind::kInteger);
  // Set beforehand to show that an empty list does not even sweep the marks.
  dag.setFlag(0, PNodeFlag::MarkedForRemoval);
  RecordingNodeListener heard;
  dag.addListener(&heard);
  removeNodes(dag, {});
  EXPECT_TRUE(dag.testFlag(0, PNodeFlag::MarkedForRemoval));
  EXPECT_EQ(dag.nodeCount(), 1u);
  EXPECT_TRUE(heard.events.empty());
  dag.removeListener(&heard);
}

TEST(NodeRemovalTest, TheCleanerRemovesWhatLostEveryParentAndCarriesNothingOfItsOwn) {
  // In this default mode a seed is not asked whether it carries information of its own, while an
  // operand reached from it is. Seeds with a parent that stays, objectives, tagged nodes,
  // inconsistent nodes and constraints not bounded to [1, 1] are kept all the same.
  struct Case {
    const char* name;
    // Builds the graph and returns the seeds.
    std::function<Indices(PDag&)> build;
    Indices output;
    // The expected return value: true when all seeds were collected. Operands that stay behind do
    // not make it false.
    bool all;
  };
  const Case cases[] = {
      {"a seed whose only parent is another seed",
       [](PDag& dag) {
         add(dag, kind::kAbs);
         add(dag, kind::kAbs, {0});
         return Indices{0, 1};
       },
       {1, 0}, true},
      {"a seed whose parent stays",
       [](PDag& dag) {
         add(dag, kind::kAbs);
         add(dag, kind::kAbs, {0});
         return Indices{0};
       },
       {}, false},
      {"a root takes its unused decision but not an expression with a bound of its own",
       [](PDag& dag) {
         add(dag, kind::kInteger);
         add(dag, kind::kInteger).setBounds({-4, 4});
         // The operand [-4, 4] gives an absolute value in [0, 4], so the lower bound 1 would be
         // lost with this node. It stays, and #1 stays with it because it still has a parent.
         add(dag, kind::kAbs, {1}).setBounds({1, 4});  // its operand implies [0, 4]
         add(dag, kind::kSum, {0, 2});
         return Indices{3};
       },
       {3, 0}, true},
      {"an expression whose operands imply its facts goes with the root",
       [](PDag& dag) {
         add(dag, kind::kInteger);
         add(dag, kind::kInteger).setBounds({-4, 4});
         // Here [0, 4] is just what the operand implies. The cascade takes 3, its operands 0 and
         // 2, and then 1, whose bounds [-4, 4] do not hold back an unused decision.
         add(dag, kind::kAbs, {1}).setBounds({0, 4});
         add(dag, kind::kSum, {0, 2});
         return Indices{3};
       },
       {3, 0, 2, 1}, true},
      {"scalar and interval decisions go, a keep mark stays",
       [](PDag& dag) {
         add(dag, kind::kBoolean);
         add(dag, kind::kFloat);
         add(dag, kind::kInterval);
         add(dag, kind::kInteger);
         dag.setKeepMarks(3, kMarkLower);
         add(dag, kind::kArray, {0, 1, 2, 3});
         return Indices{4};
       },
       {4, 0, 1, 2}, true},
      {"a list decision goes only when it can hold no element",
       [](PDag& dag) {
         add(dag, kind::kList);  // count [0, 0]
         const PNode sized = add(dag, kind::kList);
         static_cast<ListDomain*>(sized.domain())->init(3);
         add(dag, kind::kArray, {0, 1});
         return Indices{2};
       },
       {2, 0}, true},
      {"a shared operand goes after its last parent slot",
       [](PDag& dag) {
         add(dag, kind::kInteger);
         // Parents are counted by slot: #0 has two slots here and one in #2. After seed 2 goes,
         // two slots are left, and after seed 1 none.
         add(dag, kind::kSum, {0, 0});
         add(dag, kind::kAbs, {0});
         return Indices{2, 1};
       },
       {2, 1, 0}, true},
      {"an objective stays",
       [](PDag& dag) {
         dag.addObjective(add(dag, kind::kSum), 0);
         return Indices{0};
       },
       {}, false},
      {"a constraint bounded [0, 1] stays",
       [](PDag& dag) {
         const PNode c = dag.addNode(kind::kEq, subvalue::kBool);
         dag.addConstraint(c);
         // Set after addConstraint, which itself bounds the node to [1, 1], as the next case
         // relies on.
         c.setBounds({0, 1});
         return Indices{0};
       },
       {}, false},
      {"a constraint bounded [1, 1] goes",
       [](PDag& dag) {
         dag.addConstraint(dag.addNode(kind::kEq, subvalue::kBool));
         return Indices{0};
       },
       {0}, true},
      {"a tagged node stays",
       [](PDag& dag) {
         dag.setFlag(add(dag, kind::kSum).index, PNodeFlag::Tagged);
         return Indices{0};
       },
       {}, false},
      {"an inconsistent node stays, an empty failable one goes",
       [](PDag& dag) {
         // The two nodes differ in the failable flag alone. An empty node that may not fail is an
         // inconsistency, which would vanish with the node, so #0 stays and the result is false.
         for (const bool failable : {false, true}) {
           const PNode n = add(dag, kind::kSum);
           n.setBounds(DoubleInterval::empty());
           n.setFailable(failable);
         }
         return Indices{0, 1};
       },
       {1}, false},
      {"a seed listed twice counts once",
       [](PDag& dag) {
         add(dag, kind::kSum);
         return Indices{0, 0};
       },
       {0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const std::vector<PNode> seeds = nodesOf(dag, c.build(dag));
    PDagCleaner cleaner;
    EXPECT_EQ(cleaner.collectRemovable(dag, seeds), c.all);
    EXPECT_EQ(indicesOf(cleaner.output()), c.output);
    // The output is always removable as it stands.
    const std::uint32_t before = dag.nodeCount();
    // removeNodes throws if a listed node has a parent outside the list, so this call also checks
    // that no such parent was overlooked.
    removeNodes(dag, cleaner.output());
    EXPECT_EQ(dag.nodeCount(), before - c.output.size());
    dag.checkInvariants();
  }
}

// The node remover's rule: seeds are judged like every other node.
TEST(NodeRemovalTest, TheJudgingCleanerKeepsWhatCarriesInformationOfItsOwn) {
  // The cases follow the table above, with CleanerSeeds::Judged. The results differ where a seed
  // holds a fact that its operands do not imply: such a seed is now kept, like an inner node.
  struct Case {
    const char* name;
    // Builds the graph and returns the seeds.
    std::function<Indices(PDag&)> build;
    Indices output;
    bool all;
  };
  const Case cases[] = {
      {"a seed whose only parent is another seed",
       [](PDag& dag) {
         add(dag, kind::kAbs);
         add(dag, kind::kAbs, {0});
         return Indices{0, 1};
       },
       {1, 0}, true},
      {"a seed whose parent stays",
       [](PDag& dag) {
         add(dag, kind::kAbs);
         add(dag, kind::kAbs, {0});
         return Indices{0};
       },
       {}, false},
      {"a root takes its unused decision but not its unused expression",
       [](PDag& dag) {
         add(dag, kind::kInteger);
         add(dag, kind::kInteger).setBounds({-3, 3});
         add(dag, kind::kAbs, {1}).setBounds({1, 3});  // its operand implies [0, 3]
         add(dag, kind::kSum, {0, 2});
         return Indices{3};
       },
       {3, 0}, true},
      {"an expression whose bounds its operands imply goes with its root",
       [](PDag& dag) {
         add(dag, kind::kInteger);
         add(dag, kind::kInteger).setBounds({-3, 3});
         add(dag, kind::kAbs, {1}).setBounds({0, 3});
         add(dag, kind::kSum, {0, 2});
         return Indices{3};
       },
       {3, 0, 2, 1}, true},
      {"scalar and interval decisions go, a keep mark stays",
       [](PDag& dag) {
         add(dag, kind::kBoolean);
         add(dag, kind::kFloat);
         add(dag, kind::kInterval);
         add(dag, kind::kInteger);
         dag.setKeepMarks(3, kMarkLower);
         add(dag, kind::kArray, {0, 1, 2, 3});
         return Indices{4};
       },
       {4, 0, 1, 2}, true},
      {"a list decision goes only when it can hold no element",
       [](PDag& dag) {
         add(dag, kind::kList);  // count [0, 0]
         const PNode sized = add(dag, kind::kList);
         static_cast<ListDomain*>(sized.domain())->init(3);
         add(dag, kind::kArray, {0, 1});
         return Indices{2};
       },
       {2, 0}, true},
      {"a shared operand goes after its last parent slot",
       [](PDag& dag) {
         add(dag, kind::kInteger);
         add(dag, kind::kSum, {0, 0});
         add(dag, kind::kAbs, {0});
         return Indices{2, 1};
       },
       {2, 1, 0}, true},
      {"an objective stays",
       [](PDag& dag) {
         dag.addObjective(add(dag, kind::kSum), 0);
         return Indices{0};
       },
       {}, false},
      {"a constraint bounded [0, 1] stays",
       [](PDag& dag) {
         const PNode c = dag.addNode(kind::kEq, subvalue::kBool);
         dag.addConstraint(c);
         c.setBounds({0, 1});
         return Indices{0};
       },
       {}, false},
      {"a constraint bounded [1, 1] goes",
       [](PDag& dag) {
         dag.addConstraint(dag.addNode(kind::kEq, subvalue::kBool));
         return Indices{0};
       },
       {0}, true},
      {"a tagged node stays",
       [](PDag& dag) {
         dag.setFlag(add(dag, kind::kSum).index, PNodeFlag::Tagged);
         return Indices{0};
       },
       {}, false},
      {"an inconsistent node stays, an empty failable one goes when its operands allow no value",
       [](PDag& dag) {
         for (const bool failable : {false, true}) {
           const PNode n = add(dag, kind::kSum);
           n.setBounds(DoubleInterval::empty());
           // Node 1 is empty and failable as in the table above, but it has no operand that would
           // explain the emptiness, so as a judged seed it stays.
           n.setFailable(failable);
         }
         const PNode empty = add(dag, kind::kInteger);
         empty.setBounds(DoubleInterval::empty());
         const PNode over = add(dag, kind::kAbs, {empty.index});
         // This empty range follows from the empty operand, so #3 adds nothing and goes, and #2
         // then loses its last parent and goes too. Seeds 0 and 1 stay, hence the result false.
         over.setBounds(DoubleInterval::empty());
         return Indices{0, 1, 3};
       },
       {3, 2}, false},
      {"a seed that carries information of its own stays",
       [](PDag& dag) {
         add(dag, kind::kInteger).setBounds({0, 3});
         // The operand implies [0, 3], so the bound 1 is the seed's own. The seed has no parent
         // and is kept for that reason alone.
         add(dag, kind::kAbs, {0}).setBounds({1, 3});
         return Indices{1};
       },
       {}, false},
      {"a seed listed twice counts once",
       [](PDag& dag) {
         add(dag, kind::kSum);
         return Indices{0, 0};
       },
       {0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const std::vector<PNode> seeds = nodesOf(dag, c.build(dag));
    PDagCleaner cleaner;
    EXPECT_EQ(cleaner.collectRemovable(dag, seeds, CleanerSeeds::Judged), c.all);
    EXPECT_EQ(indicesOf(cleaner.output()), c.output);
    // The output is always removable as it stands.
    const std::uint32_t before = dag.nodeCount();
    removeNodes(dag, cleaner.output());
    EXPECT_EQ(dag.nodeCount(), before - c.output.size());
    dag.checkInvariants();
  }
}

TEST(NodeRemovalTest, TheCleanerReadsStaleParentListsAndCanBeUsedAgain) {
  PDag dag;
  add(dag, kind::kInteger);
  const PNode sum = add(dag, kind::kSum, {0});
  add(dag, kind::kAbs, {0});
  // The cleaner has to go by the slots that really exist; counting #2 as a parent would keep #0
  // out of the first output.
  dag.node(2).clearOperands();  // #0's parent list is now stale
  PDagCleaner cleaner;
  const PNode first[] = {sum};
  EXPECT_TRUE(cleaner.collectRemovable(dag, first));
  EXPECT_EQ(indicesOf(cleaner.output()), (Indices{1, 0}));
  const PNode second[] = {dag.node(2)};
  // Nothing was removed in between, so #1 and #0 still exist. The output is #2 alone, which shows
  // that a call starts afresh and does not add to the earlier result.
  EXPECT_TRUE(cleaner.collectRemovable(dag, second));
  EXPECT_EQ(indicesOf(cleaner.output()), (Indices{2}));
}

TEST(NodeRemovalTest, InconsistencyNeedsANonFailableEmptyNode) {
  struct Case {
    NodeKind type;
    bool failable;
    DoubleInterval bounds;
    // For a list this decides, not the numeric bounds: the empty interval {1, -1} on a list whose
    // domain is not empty is no inconsistency.
    bool emptyDomain;
    bool inconsistent;
  };
  const Case cases[] = {
      {kind::kSum, false, {1, -1}, false, true},   {kind::kSum, true, {1, -1}, false, false},
      {kind::kSum, false, {0, 0}, false, false},   {kind::kList, false, {1, -1}, false, false},
      {kind::kList, false, {0, 5}, true, true},    {kind::kList, true, {0, 5}, true, false},
  };
  for (const Case& c : cases) {
    PDag dag;
    const PNode n = dag.addNode(c.type, subvalue::kInt);
    n.setFailable(c.failable);
    n.setBounds(c.bounds);
    // A new list has count [0, 0], which shares no value with [7, 8], so the domain becomes empty.
    if (c.emptyDomain) static_cast<ListDomain*>(n.domain())->restrictCount(n, {7, 8});
    EXPECT_EQ(n.isInconsistent(), c.inconsistent) << "type " << int{c.type} << " failable " << c.failable;
  }
}

// The cascade walks a chain of two million nodes on a 512 KiB stack.
TEST(NodeRemovalTest, AChainOfTwoMillionNodesIsRemovedWithoutDeepStack) {
  constexpr std::uint32_t kNodes = 2000000;
  runOnSmallStack([] {
    PDag dag;
    dag.addNode(kind::kInteger, subvalue::kInt);
    // Node i takes i - 1 as its operand, so the last node is the one without a parent and the
    // cascade has to run down from there.
    for (std::uint32_t i = 1; i < kNodes; ++i) {
      const std::uint32_t previous[] = {i - 1};
      dag.addNode(kind::kAbs, subvalue::kInt).appendOperands(previous);
    }
    std::vector<PNode> seeds;
    seeds.reserve(kNodes - 1);
    // Node 0 is left out of the seeds and has to be reached as an operand, so the output is one
    // longer than this list.
    for (std::uint32_t i = 1; i < kNodes; ++i) seeds.push_back(dag.node(i));
    PDagCleaner cleaner;
    if (!cleaner.collectRemovable(dag, seeds)) throw std::logic_error("a seed stayed");
    const std::vector<PNode>& out = cleaner.output();
    if (out.size() != kNodes || out.front().index != kNodes - 1 || out.back().index != 0)
      throw std::logic_error("unexpected cascade order");
    removeNodes(dag, out);
    if (dag.nodeCount() != 0) throw std::logic_error("nodes left after the removal");
  });
}

}  // namespace
}  // namespace vorlan
