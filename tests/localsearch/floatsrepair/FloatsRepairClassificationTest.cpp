/*
 * Checks which nodes of a kernel depend on floats, which depend on combinatorial decisions, which
 * are not linear, and which decisions lie below each node. Both tests build a kernel from rows,
 * run classify and then collectDecisions, and compare the outcome. The first uses six small models
 * with expected lists written by hand; the second walks the graph itself on 200 seeded random
 * models and recomputes the two dependencies and the decision lists. Linearity is compared in the
 * first test alone.
 */
#include "localsearch/floatsrepair/FloatsRepairClassification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "localsearch/floatsrepair/FloatsRepairModels.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace floats_repair_classification_test {

using namespace testing_floatsrepair;

// Lists the set bits in ascending order, so the expected node lists must be ascending too.
std::vector<NodeIndex> members(const KernelBitset& bits) {
  std::vector<NodeIndex> out;
  for (NodeIndex i = 0; i < bits.bitCount; ++i) {
    if (bits.test(i)) out.push_back(i);
  }
  return out;
}

// The order inside a decision list is left open, so it is sorted before comparing. Duplicates
// survive the sort, and a decision listed twice still fails.
std::vector<std::int32_t> sorted(std::vector<std::int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The three node lists are complete: a node left out of one is expected to be absent from the
// matching bit set. The decision lists may cover selected nodes.
struct ClassificationCase {
  std::string name;
  std::vector<ModelRow> rows;
  NodeIndex objective;
  std::vector<NodeIndex> floatDependent;
  std::vector<NodeIndex> combinatorialDependent;
  std::vector<NodeIndex> notLinear;
  // (node, its decisions ascending), for the nodes worth checking.
  std::vector<std::pair<NodeIndex, std::vector<std::int32_t>>> decisions;
};

std::vector<ClassificationCase> cases() {
  const ModelRow b{kind::kBoolean, kBool, 0, 1};
  const ModelRow b2{kind::kBoolean, kBool, 0, 1};
  const ModelRow i{kind::kInteger, kInt, 0, 5};
  const ModelRow x{kind::kFloat, kFloat, 0, 10};
  const ModelRow y{kind::kFloat, kFloat, 0, 10};
  // Dividing by this constant leaves node 4 of the division case linear and without decisions,
  // whereas dividing by the integer makes node 2 not linear, and the sum above both inherits that.
  const ModelRow two{kind::kConstant, kInt, 2, 2, {}, {}, 2};
  // In the case on products by operands, node 4 has three operands and node 6 multiplies two
  // floats, so both are not linear and so is their sum, node 9. Node 5 with one operand, node 7
  // with two integers, and node 8 that adds them stay out of the list.
  return {
      {"boolean times float stays linear",
       {b, x, {kind::kProduct, kFloat, -kInf, kInf, {0, 1}}},
       2,
       {1, 2},
       {0, 2},
       {},
       {{0, {0}}, {1, {}}, {2, {0}}}},
      {"integer times float is not linear, nor the sum above it",
       {i, x, {kind::kProduct, kFloat, -kInf, kInf, {0, 1}}, {kind::kSum, kFloat, -kInf, kInf, {2, 1}}},
       3,
       {1, 2, 3},
       {0, 2, 3},
       {2, 3},
       {{2, {0}}, {3, {0}}}},
      {"division of a float by a non-constant is not linear, by a constant it is",
       {x, i, {kind::kDoubleDivide, kFloat, -kInf, kInf, {0, 1}}, two,
        {kind::kDoubleDivide, kFloat, -kInf, kInf, {0, 3}},
        {kind::kScalarSum, kFloat, -kInf, kInf, {2, 4}, {1, 1}}},
       5,
       {0, 2, 4, 5},
       {1, 2, 5},
       {2, 5},
       {{2, {1}}, {4, {}}, {5, {1}}}},
      {"products by their operands: three, one, two floats, two integers",
       {b, x, y, i, {kind::kProduct, kFloat, -kInf, kInf, {0, 1, 2}}, {kind::kProduct, kFloat, -kInf, kInf, {1}},
        {kind::kProduct, kFloat, -kInf, kInf, {1, 2}}, {kind::kProduct, kInt, -kInf, kInf, {0, 3}},
        {kind::kSum, kFloat, -kInf, kInf, {5, 7}}, {kind::kSum, kFloat, -kInf, kInf, {4, 6, 8}}},
       9,
       {1, 2, 4, 5, 6, 8, 9},
       {0, 3, 4, 7, 8, 9},
       {4, 6, 9},
       {{4, {0}}, {5, {}}, {7, {0, 3}}, {8, {0, 3}}, {9, {0, 3}}}},
      {"a decision shared by two children is listed once; comparisons are not linear",
       {b, i, {kind::kProduct, kInt, -kInf, kInf, {0, 1}}, {kind::kScalarSum, kInt, -kInf, kInf, {0, 2}, {1, 1}}, two,
        {kind::kLeq, kBool, 1, 1, {3, 4}, {}, 0, true}, b2, x,
        {kind::kScalarSum, kFloat, -kInf, kInf, {3, 6, 7}, {1, 1, 1}}},
       8,
       {7, 8},
       {0, 1, 2, 3, 5, 6, 8},
       {5},
       {{2, {0, 1}}, {3, {0, 1}}, {5, {0, 1}}, {8, {0, 1, 6}}}},
      {"a set decision is combinatorial and not linear, and so is what reads it",
       {setRow(), {kind::kCount, kInt, 0, 4, {0}}, x, {kind::kScalarSum, kFloat, -kInf, kInf, {1, 2}, {1, 1}},
        {kind::kScalarSum, kFloat, -kInf, kInf, {2}, {3}}},
       4,
       {2, 3, 4},
       {0, 1, 3},
       {0, 1, 3},
       {{0, {0}}, {1, {0}}, {3, {0}}, {4, {}}}},
  };
}

TEST(FloatsRepairClassificationTest, NodeSetsAndDecisionListsOfHandBuiltModels) {
  for (const ClassificationCase& c : cases()) {
    SCOPED_TRACE(c.name + "\n" + describeRows(c.rows));
    const KernelDag kernel = kernelOf(c.rows, c.objective);
    FloatsRepairClassification classification;
    classification.classify(kernel);
    classification.collectDecisions(kernel);
    EXPECT_EQ(members(classification.floatDependent), c.floatDependent);
    EXPECT_EQ(members(classification.combinatorialDependent), c.combinatorialDependent);
    EXPECT_EQ(members(classification.notLinear), c.notLinear);
    ASSERT_EQ(classification.decisionsOf.size(), kernel.nbNodes);
    for (const auto& [node, expected] : c.decisions) {
      EXPECT_EQ(sorted(classification.decisionsOf[node]), expected) << "node " << node;
    }
    // Covers nodes that the hand-written lists may skip: without a combinatorial decision below
    // it, a node must have an empty list.
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
      if (!classification.isCombinatorialDependent(n)) {
        EXPECT_TRUE(classification.decisionsOf[n].empty()) << n;
      }
    }
  }
}

// The descendants of a node (itself included) by a plain walk down the
// children.
std::set<NodeIndex> descendants(const KernelDag& kernel, NodeIndex node) {
  std::set<NodeIndex> seen{node};
  std::vector<NodeIndex> stack{node};
  while (!stack.empty()) {
    const NodeIndex n = stack.back();
    stack.pop_back();
    for (NodeIndex c : kernel.childrenOf(n)) {
      // The insertion decides whether to go further, so a node with several parents is expanded
      // once.
      if (seen.insert(c).second) stack.push_back(c);
    }
  }
  return seen;
}

TEST(FloatsRepairClassificationTest, DependenciesEqualTheDecisionsBelowEachNodeOnRandomModels) {
  // The fixed seed gives the same models on each run, and the trace prints the rows of the one
  // that fails.
  MixedModelGenerator generator(20261228);
  for (int trial = 0; trial < 200; ++trial) {
    const RandomMixedModel m = generator.next();
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + describeRows(m.rows));
    const KernelDag kernel = kernelOf(m.rows, m.objective);
    FloatsRepairClassification classification;
    classification.classify(kernel);
    classification.collectDecisions(kernel);
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
      bool anyFloat = false;
      std::vector<std::int32_t> combinatorial;
      // The walk returns an ordered set, so combinatorial comes out ascending and free of
      // duplicates, and just the classification's list needs sorting below.
      for (NodeIndex d : descendants(kernel, n)) {
        if (kernel.kind[d] == kind::kFloat) anyFloat = true;
        // The notion of a combinatorial decision comes from the classification's own predicate;
        // what is recomputed here is how it spreads to the nodes above.
        if (FloatsRepairClassification::isCombinatorialDecision(kernel, d)) {
          combinatorial.push_back(static_cast<std::int32_t>(d));
        }
      }
      ASSERT_EQ(classification.isFloatDependent(n), anyFloat) << "node " << n;
      ASSERT_EQ(classification.isCombinatorialDependent(n), !combinatorial.empty()) << "node " << n;
      ASSERT_EQ(sorted(classification.decisionsOf[n]), combinatorial) << "node " << n;
    }
  }
}

}  // namespace floats_repair_classification_test
}  // namespace vorlan
