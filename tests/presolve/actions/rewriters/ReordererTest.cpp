/*
 * Runs the reorderer on small graphs and checks both the new node order and the mapping from
 * former to new indexes. A listener registered on the graph during the run stores that mapping,
 * which the tests then use to find where a node went. One test spells out the whole order by hand,
 * one covers the empty graph, and one builds random graphs whose parents are often appended before
 * their operands and compares the text of each node before and after.
 */
#include "presolve/actions/rewriters/Reorderer.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/NodeListener.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace reorderer_test {

using rewrite_test::Builder;
using rewrite_test::describe;

// Keeps the renumbering the graph reports.
struct Renumbering final : NodeListener {
  // Indexed by former index and holding the new one: map[0] == 5 means that node #0 is now #5. A
  // later report overwrites it.
  std::vector<std::uint32_t> map;
  int notices = 0;
  void added(PNode) override {}
  void removed(PNode) override {}
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  void renumbered(const std::vector<std::uint32_t>& renumbering) override {
    map = renumbering;
    ++notices;
  }
};

std::vector<std::string> kindsInOrder(PDag& dag) {
  std::vector<std::string> kinds;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) kinds.push_back(kernelKindName(dag.type(i)));
  return kinds;
}

TEST(ReordererTest, NodesGoByLevelThenKindThenFormerIndex) {
  using namespace kind;
  PDag dag;
  Builder b(dag);
  // The sum is appended before its operands, so index order and operand order disagree until the
  // reorderer runs.
  const PNode s = b.op(kSum, subvalue::kInt, {});                  // #0, level 0 (no operands)
  const PNode x = b.integer("x", 0, 3);                             // #1
  const PNode p = b.boolean("p");                                   // #2
  const PNode y = b.integer("y", 0, 3);                             // #3
  s.addOperands(std::vector<PNode>{x, y});                          // level 1
  const PNode q = b.op(kNot, subvalue::kBool, {p});                 // #4, level 1
  // The leq reads the sum, so it is at level 2, above the not and the sum at level 1.
  const PNode r = b.op(kLeq, subvalue::kBool, {s, b.constant(4)});  // #5 constant, #6 leq
  dag.addConstraint(r);
  dag.addObjective(q, 1);
  Renumbering listener;
  dag.addListener(&listener);
  Reorderer(dag).run();
  dag.removeListener(&listener);
  EXPECT_EQ(kindsInOrder(dag),
            (std::vector<std::string>{"boolean", "integer", "integer", "constant", "not", "sum", "leq"}));
  EXPECT_EQ(listener.notices, 1);
  // Read by former index: p, a boolean, moves from 2 to 0; x and y, both integers, keep their
  // relative order and land on 1 and 2; the constant follows at 3, the not stays at 4, the sum
  // goes to 5 and the leq stays at 6.
  EXPECT_EQ(listener.map, (std::vector<std::uint32_t>{5, 1, 0, 2, 4, 3, 6}));
  ASSERT_EQ(dag.constraints().size(), 1u);
  EXPECT_EQ(describe(dag.node(dag.constraints()[0]), b.names), "leq(sum[0](x, y), 4)");
  ASSERT_EQ(dag.objectives().size(), 1u);
  EXPECT_EQ(describe(dag.node(dag.objectives()[0]), b.names), "not(p)");
  EXPECT_EQ(dag.node(1).getBounds(), (DoubleInterval{0, 3}));
  dag.checkInvariants();
}

TEST(ReordererTest, AnEmptyGraphStaysEmpty) {
  PDag dag;
  Renumbering listener;
  dag.addListener(&listener);
  Reorderer(dag).run();
  dag.removeListener(&listener);
  EXPECT_EQ(dag.nodeCount(), 0u);
  // Only the map is checked, so the test passes whether or not an empty renumbering is reported.
  EXPECT_TRUE(listener.map.empty());
}

// Random graphs: afterwards every operand lies below its parent, every
// node keeps its term, bounds, flags and model index under its new index,
// the constraints and objectives keep their terms, and a second run
// renumbers nothing.
TEST(ReordererTest, OperandsComeBeforeTheirParentsAndNodesKeepTheirContent) {
  using namespace kind;
  // The fixed seed repeats the same graphs on one standard library; another may draw other
  // numbers, as the algorithm of the distribution is not standardised.
  std::mt19937 random(20261218);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const NodeKind operators[] = {kSum, kMax, kMin, kProduct};
  for (int round = 0; round < 100; ++round) {
    PDag dag;
    Builder b(dag);
    std::vector<PNode> nodes;
    // Lower bounds lie in [-3, 0] and upper ones in [0, 3], so no interval is empty.
    for (int k = 0; k < 4; ++k) nodes.push_back(b.integer("x" + std::to_string(k), -pick(0, 3), pick(0, 3)));
    // Operators appended as leaves first, given their operands afterwards,
    // so that many operands come after their parents.
    std::vector<PNode> pending;
    for (int k = 0; k < 8; ++k) pending.push_back(dag.addNode(operators[pick(0, 3)], subvalue::kInt));
    for (std::size_t k = 0; k < pending.size(); ++k) {
      const int count = pick(1, 3);
      for (int j = 0; j < count; ++j) {
        // Operands among the decisions and the operators of higher index
        // in `pending`: acyclic.
        const int choice = pick(0, static_cast<int>(nodes.size() + pending.size() - k - 2));
        // With four decisions and k = 0, a choice of 3 is the last decision, 4 is pending[1] and
        // 10 is pending[7]. For k = 7 the choice ends at 3, so the last operator reads decisions
        // only.
        pending[k].addOperand(choice < static_cast<int>(nodes.size()) ? nodes[choice]
                                                                     : pending[k + 1 + (choice - nodes.size())]);
      }
    }
    if (pending.back().operandCount() == 0) pending.back().addOperand(nodes[0]);
    // Goes from the last operator to the first, since the operands of an operator are decisions or
    // stand later in `pending` and so are finished before it.
    for (std::size_t k = pending.size(); k-- > 0;) Builder::finish(pending[k]);
    dag.addConstraint(b.op(kLeq, subvalue::kBool, {pending[0], b.constant(pick(0, 5))}));
    dag.addObjective(pending[1], 1);
    std::map<std::uint32_t, std::string> before;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      const PNode n = dag.node(i);
      before[i] = describe(n, b.names) + " " + n.boundsText() + " " + n.flagsText();
    }
    const std::string constraint = describe(dag.node(dag.constraints()[0]), b.names);
    const std::string objective = describe(dag.node(dag.objectives()[0]), b.names);
    Renumbering listener;
    dag.addListener(&listener);
    Reorderer(dag).run();
    // A copy is taken because the report of the second run overwrites the listener's map.
    const std::vector<std::uint32_t> first = listener.map;
    Reorderer(dag).run();
    dag.removeListener(&listener);
    dag.checkInvariants();
    const std::string instance = "round " + std::to_string(round) + ", constraint " + constraint;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      for (const PNode o : dag.node(i).operands()) ASSERT_LT(o.index, i) << instance;
    }
    for (const auto& [former, text] : before) {
      const PNode n = dag.node(first[former]);
      EXPECT_EQ(describe(n, b.names) + " " + n.boundsText() + " " + n.flagsText(), text) << instance;
    }
    EXPECT_EQ(describe(dag.node(dag.constraints()[0]), b.names), constraint) << instance;
    EXPECT_EQ(describe(dag.node(dag.objectives()[0]), b.names), objective) << instance;
    // The second run has to report the identity: without a new report the map would still hold the
    // first renumbering.
    for (std::uint32_t i = 0; i < listener.map.size(); ++i) ASSERT_EQ(listener.map[i], i) << instance;
  }
}

}  // namespace reorderer_test
}  // namespace vorlan
