/*
 * Runs AtArraySimplifier on small graphs in which an at node reads a matrix through one or more
 * inner indexing nodes, and checks that a chain of at_array_of_arrays nodes becomes a single at
 * node holding the matrix followed by its indices. The first two tests look at the shape of the
 * graph: operand count, operand order and which nodes are left. The last one evaluates the
 * objective over a grid of index values before and after the run. The root is an objective in each
 * graph and is fetched again from the objective list afterwards, because node numbers can change.
 */
#include "presolve/actions/simplifiers/AtArraySimplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "presolve/actions/IndexingEvaluation.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace at_array_simplifier_test {

using indexing_evaluation::Evaluator;

// Operand order carries the meaning: for an indexing node the array comes first and the index
// second, and for an array_of_arrays position r is row r.
PNode atArrayNode(PDag& dag, NodeKind k, std::vector<PNode> operands) {
  const PNode n = dag.addNode(k, subvalue::kInt);
  n.addOperands(operands);
  return n;
}

// An array_of_arrays of `rows` constant rows of `length` values.
PNode atArrayMatrix(PDag& dag, std::mt19937& random, int rows, int length) {
  std::vector<PNode> operands;
  for (int r = 0; r < rows; ++r) {
    std::vector<double> values;
    // Each value advances the caller's generator, so a new draw earlier in a test changes the
    // matrices built after it.
    for (int c = 0; c < length; ++c) values.push_back(std::uniform_int_distribution<int>(-9, 9)(random));
    const PNode row = dag.addNode(kind::kConstArray, subvalue::kInt);
    row.appendCoefficients(values);
    operands.push_back(row);
  }
  return atArrayNode(dag, kind::kArrayOfArrays, operands);
}

TEST(AtArraySimplifierTest, NestedIndexingBecomesOneNode) {
  std::mt19937 random(7);
  struct Case {
    const char* name;
    NodeKind inner;
    NodeKind matrixKind;  // kArrayOfArrays, or kArray for a plain array
    bool innerShared;
    bool flattened;
  };
  const Case cases[] = {
      {"at(at_array_of_arrays(A, i), j)", kind::kAtArrayOfArrays, kind::kArrayOfArrays, false, true},
      {"inner node still used elsewhere", kind::kAtArrayOfArrays, kind::kArrayOfArrays, true, true},
      {"inner node of kind at", kind::kAt, kind::kArrayOfArrays, false, false},
      {"inner node over a plain array", kind::kAtArrayOfArrays, kind::kArray, false, false},
  };
  for (const Case& c : cases) {
    PDag dag;
    rewrite_test::Builder b(dag);
    PNode a = atArrayMatrix(dag, random, 2, 3);
    // The matrix built above stays in the graph with nothing reading it. It is part of the node
    // count taken below, so this case also requires that the run leaves such nodes alone.
    if (c.matrixKind == kind::kArray) a = atArrayNode(dag, kind::kArray, {dag.addIntConstant(1)});
    const PNode i = b.integer("i", 0, 1);
    const PNode j = b.integer("j", 0, 2);
    const PNode inner = atArrayNode(dag, c.inner, {a, i});
    const PNode root = atArrayNode(dag, kind::kAt, {inner, j});
    dag.addObjective(root, 0);
    // The count node is a second reader of the inner node. The root can still be flattened, but
    // the inner node must survive for this reader.
    if (c.innerShared) dag.addObjective(atArrayNode(dag, kind::kCount, {inner}), 0);
    const std::uint32_t nodes = dag.nodeCount();
    AtArraySimplifier(dag).run();
    // Removal renumbers: the root was the node added after the inner one.
    const PNode after = dag.node(dag.objectives()[0]);
    EXPECT_EQ(after.type(), kind::kAt) << c.name;
    if (c.flattened) {
      // Three operands are the matrix, i and j: the root's own index j stays last and the inner
      // node is replaced by its two operands.
      ASSERT_EQ(after.operandCount(), 3u) << c.name;
      EXPECT_EQ(after.operand(0).type(), kind::kArrayOfArrays) << c.name;
      // Flattening adds no node. The count drops by one when the root was the inner node's last
      // reader and stays the same when the count node still reads it.
      EXPECT_EQ(dag.nodeCount(), c.innerShared ? nodes : nodes - 1) << c.name << "\n" << rewrite_test::graphText(dag);
    } else {
      EXPECT_EQ(after.operandCount(), 2u) << c.name;
      EXPECT_EQ(dag.nodeCount(), nodes) << c.name;
    }
    dag.checkInvariants();
  }
}

// Three levels: A of 2 x 2 x 3, read as ((A[i])[j])[k]: one node with three
// indices, both inner nodes gone.
TEST(AtArraySimplifierTest, ThreeLevelsCollapseIntoOneNode) {
  std::mt19937 random(11);
  PDag dag;
  rewrite_test::Builder b(dag);
  // The two blocks are drawn in order, since a braced list is evaluated from left to right.
  const PNode a = atArrayNode(dag, kind::kArrayOfArrays, {atArrayMatrix(dag, random, 2, 3), atArrayMatrix(dag, random, 2, 3)});
  const PNode i = b.integer("i", 0, 1);
  const PNode j = b.integer("j", 0, 1);
  const PNode k = b.integer("k", 0, 2);
  const PNode first = atArrayNode(dag, kind::kAtArrayOfArrays, {a, i});
  const PNode second = atArrayNode(dag, kind::kAtArrayOfArrays, {first, j});
  dag.addObjective(atArrayNode(dag, kind::kAt, {second, k}), 0);
  AtArraySimplifier(dag).run();
  const PNode root = dag.node(dag.objectives()[0]);
  // The shape is asserted before the operands are read by position: one matrix and three indices
  // make four, with the outermost index i right after the matrix.
  ASSERT_EQ(root.operandCount(), 4u) << rewrite_test::graphText(dag);
  EXPECT_EQ(root.operand(0).type(), kind::kArrayOfArrays);
  EXPECT_EQ(rewrite_test::describe(root.operand(1), b.names), "i");
  EXPECT_EQ(rewrite_test::describe(root.operand(2), b.names), "j");
  EXPECT_EQ(rewrite_test::describe(root.operand(3), b.names), "k");
  std::uint32_t inner = 0;
  // The scan covers the whole graph, because an inner node that was bypassed but not removed could
  // not be reached from the root.
  for (std::uint32_t n = 0; n < dag.nodeCount(); ++n) inner += dag.type(n) == kind::kAtArrayOfArrays ? 1 : 0;
  EXPECT_EQ(inner, 0u);
  dag.checkInvariants();
}

// Random matrices of 2 or 3 levels read through a chain of indexing nodes
// with indices in [-1, 3]: the flattened node gives the same value at every
// point, failures included.
TEST(AtArraySimplifierTest, TheFlattenedNodeTakesTheSameValues) {
  std::mt19937 random(20261218);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 100; ++round) {
    PDag dag;
    rewrite_test::Builder b(dag);
    const int levels = draw(2, 3);
    PNode a = atArrayMatrix(dag, random, draw(1, 3), draw(1, 3));
    // The two blocks draw their sizes separately, so the same second or third index can be inside
    // one block and outside the other.
    if (levels == 3) a = atArrayNode(dag, kind::kArrayOfArrays, {a, atArrayMatrix(dag, random, draw(1, 3), draw(1, 3))});
    std::vector<PNode> indices;
    // No dimension is larger than 3, so -1 and 3 are out of range at every level and each round
    // covers failing reads as well as valid ones.
    for (int l = 0; l < levels; ++l) indices.push_back(b.integer("i" + std::to_string(l), -1, 3));
    PNode node = a;
    for (int l = 0; l < levels; ++l) {
      // Only the last step yields a scalar and is an at node; the steps before it yield a row or a
      // block and are at_array_of_arrays nodes.
      node = atArrayNode(dag, l + 1 == levels ? kind::kAt : kind::kAtArrayOfArrays, {node, indices[static_cast<std::size_t>(l)]});
    }
    dag.addObjective(node, 0);
    const auto values = [&] {
      std::vector<double> v;
      // The root is looked up on each call, since this lambda runs both before and after the
      // simplifier.
      const PNode root = dag.node(dag.objectives()[0]);
      for (int p = 0; p < 125; ++p) {
        std::map<std::uint32_t, double> point;
        // The base 5 digits of p, less 1, are the index values. For p = 38 the digits are 3, 2, 1,
        // which gives i0 = 2, i1 = 1, i2 = 0. The keys 0, 1, 2 follow the order in which the
        // decisions were created. With two levels the 25 combinations are simply visited five
        // times.
        for (int l = 0, q = p; l < levels; ++l, q /= 5) point[static_cast<std::uint32_t>(l)] = q % 5 - 1;
        v.push_back(Evaluator(point).of(root).scalar);
      }
      return v;
    };
    const std::string text = rewrite_test::graphText(dag);
    const std::vector<double> before = values();
    AtArraySimplifier(dag).run();
    // Without this check a run that changed nothing would pass the comparison of values below.
    ASSERT_EQ(dag.node(dag.objectives()[0]).operandCount(), static_cast<std::uint32_t>(levels + 1));
    const std::vector<double> after = values();
    for (std::size_t p = 0; p < before.size(); ++p) {
      // NaN differs from itself, so two NaN results have to be accepted explicitly as equal.
      ASSERT_TRUE(before[p] == after[p] || (std::isnan(before[p]) && std::isnan(after[p])))
          << "point " << p << ": " << before[p] << " became " << after[p] << "\n" << text;
    }
  }
}

}  // namespace at_array_simplifier_test
}  // namespace vorlan
