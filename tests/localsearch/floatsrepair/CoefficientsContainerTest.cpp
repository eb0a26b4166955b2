/*
 * Registers linear terms and checks how they are grouped into coefficients, by source node in the
 * binary container and by (set node, element) in the variadic one. Three tests share one fixed
 * ten-node kernel: they pass terms to add, then compare the coefficients and the index maps that
 * lead to and from them. Two of these go on to call finalize with a classification of the same
 * kernel, which comes after the adds because it works from the registered sources. The last test
 * uses a kernel of its own and looks at collection sizes alone.
 */
#include "localsearch/floatsrepair/CoefficientsContainer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "localsearch/floatsrepair/FloatsRepairClassification.h"
#include "localsearch/floatsrepair/FloatsRepairModels.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace coefficients_container_test {

using namespace testing_floatsrepair;
using Entries = std::map<BaseCoefficient::EntryKey, double>;

// 0 b1, 1 b2, 2 i, 3 x, 4 b1 * x, 5 b1 + i, 6 (b1 + i) * b2, 7 a set of 5
// values, 8 x * b2, 9 the objective.
struct Model {
  // Rows name their children by index, and children come before their parents. The trailing 9
  // selects the objective and 5 is the size of the set's domain. Node 7, the set, has no parent
  // here, so what is registered on it does not spread to another node.
  Model()
      : kernel(kernelOf({{kind::kBoolean, kBool, 0, 1},
                         {kind::kBoolean, kBool, 0, 1},
                         {kind::kInteger, kInt, 0, 5},
                         {kind::kFloat, kFloat, 0, 10},
                         {kind::kProduct, kFloat, -kInf, kInf, {0, 3}},
                         {kind::kSum, kInt, -kInf, kInf, {0, 2}},
                         {kind::kProduct, kInt, -kInf, kInf, {5, 1}},
                         setRow(),
                         {kind::kProduct, kFloat, -kInf, kInf, {3, 1}},
                         {kind::kSum, kFloat, -kInf, kInf, {4, 6, 8}}},
                        9, 5)) {
    classification.classify(kernel);
    classification.collectDecisions(kernel);
  }
  KernelDag kernel;
  FloatsRepairClassification classification;
};

// The arguments of one add call, in call order. Several terms may share a node, a position or
// both.
struct Term {
  NodeIndex node;
  std::int32_t row;
  std::int32_t column;
  double factor;
};

struct BinaryCase {
  std::string name;
  std::vector<Term> terms;
  // Per coefficient in registration order: its node and entries.
  std::vector<std::pair<NodeIndex, Entries>> coefficients;
};

TEST(CoefficientsContainerTest, BinaryRegistrationAccumulatesEntriesPerRowAndColumn) {
  const Model model;
  // In the last case node 0 gets 5 and 1 at (1, 2) with a term of node 6 in between, and the
  // expected entry is 6, so merging does not rely on adjacent calls. Node 6 comes first although
  // its index is larger.
  const std::vector<BinaryCase> cases = {
      {"two terms on one entry add up", {{0, 2, 3, 1.5}, {0, 2, 3, -4}}, {{0, {{{2, 3}, -2.5}}}}},
      {"one source in two rows gives one coefficient with two entries",
       {{1, 0, 1, 2}, {1, 4, 1, 3}},
       {{1, {{{0, 1}, 2}, {{4, 1}, 3}}}}},
      {"sources keep the order of their first term",
       {{6, 1, 0, 1}, {0, 1, 2, 5}, {6, 0, 0, 7}, {0, 1, 2, 1}},
       {{6, {{{0, 0}, 7}, {{1, 0}, 1}}}, {0, {{{1, 2}, 6}}}}},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    BinaryCoefficientsContainer container(model.kernel);
    for (const Term& t : c.terms) container.add(t.node, t.row, t.column, t.factor);
    ASSERT_EQ(container.size(), c.coefficients.size());
    for (std::size_t q = 0; q < c.coefficients.size(); ++q) {
      const BinaryCoefficient& coefficient = container.coefficient(q);
      EXPECT_EQ(coefficient.node, c.coefficients[q].first);
      EXPECT_EQ(coefficient.index, static_cast<std::int32_t>(q));
      EXPECT_EQ(coefficient.kind, 1);
      EXPECT_EQ(coefficient.entries, c.coefficients[q].second);
      // The two maps are inverse to each other: one leads from a source node to its coefficient,
      // the other back.
      EXPECT_EQ(container.coefficientOfNode[coefficient.node], q);
      EXPECT_EQ(container.nodeOfCoefficient[q], static_cast<std::int32_t>(coefficient.node));
    }
    ASSERT_EQ(container.nodeOfCoefficient.size(), model.kernel.nbNodes);
    // A node gives at most one binary coefficient, so the map has one slot per kernel node. With
    // two coefficients, slots 2 to 9 hold -1.
    for (std::size_t q = c.coefficients.size(); q < model.kernel.nbNodes; ++q) {
      EXPECT_EQ(container.nodeOfCoefficient[q], -1);
    }
    std::set<NodeIndex> sources;
    for (const auto& entry : c.coefficients) sources.insert(entry.first);
    // Before finalize the marks cover the sources alone; the decisions below them join later.
    for (NodeIndex n = 0; n < model.kernel.nbNodes; ++n) {
      EXPECT_EQ(container.isMarked(n), sources.count(n) == 1) << n;
      if (sources.count(n) == 0) {
        EXPECT_EQ(container.coefficientOfNode[n], BinaryCoefficientsContainer::kNoCoefficient);
      }
    }
  }
}

// finalize turns the decision list of a source around. Source 6 depends on decisions 0, 1 and 2,
// so 6 enters the set of each of these, next to the 0 and 1 that b1 and b2 contribute as sources
// themselves.
TEST(CoefficientsContainerTest, FinalizeListsTheSourcesOfEveryDecision) {
  const Model model;
  BinaryCoefficientsContainer container(model.kernel);
  // b1 itself, (b1 + i) * b2, and b2 itself.
  container.add(0, 0, 3, 1);
  container.add(6, 1, 3, 2);
  container.add(1, 2, 3, 1);
  container.finalize(model.classification);
  const std::vector<std::set<std::int32_t>> expected = {
      {0, 6},  // b1: a source itself and below (b1 + i) * b2
      {1, 6},  // b2
      {6},     // i
      {}, {}, {},
      {6},     // the product lists itself
      {}, {}, {},
  };
  for (NodeIndex n = 0; n < model.kernel.nbNodes; ++n) {
    EXPECT_EQ(container.dependentSourcesOf(n), expected[n]) << "node " << n;
  }
  // Marked after finalize: the sources and the decisions they depend on;
  // the float and the unused nodes are not.
  const std::vector<NodeIndex> marked = {0, 1, 2, 6};
  for (NodeIndex n = 0; n < model.kernel.nbNodes; ++n) {
    EXPECT_EQ(container.isMarked(n), std::find(marked.begin(), marked.end(), n) != marked.end()) << n;
  }
  // Every unmarked node shares the one empty set.
  EXPECT_EQ(&container.dependentSourcesOf(3), &container.dependentSourcesOf(9));
}

TEST(CoefficientsContainerTest, VariadicPairsGetOneCoefficientEachAndAPositionVectorPerNode) {
  const Model model;
  VariadicCoefficientsContainer container(model.kernel);
  // The key is the pair (node, element), so the three calls for element 2 share coefficient 0: 1.0
  // + 0.5 = 1.5 at (0, 3) and -1.0 at (1, 3). Element 4 becomes coefficient 1.
  container.add(7, 2, 0, 3, 1.0);   // element 2 of the set
  container.add(7, 4, 0, 3, 2.0);   // element 4
  container.add(7, 2, 0, 3, 0.5);   // element 2 again, same entry
  container.add(7, 2, 1, 3, -1.0);  // element 2 in another row
  ASSERT_EQ(container.size(), 2u);
  const VariadicCoefficient& two = container.coefficient(0);
  const VariadicCoefficient& four = container.coefficient(1);
  EXPECT_EQ(two.kind, 2);
  EXPECT_EQ(two.position, 2u);
  EXPECT_EQ(four.position, 4u);
  EXPECT_EQ(two.entries, (Entries{{{0, 3}, 1.5}, {{1, 3}, -1.0}}));
  EXPECT_EQ(four.entries, (Entries{{{0, 3}, 2.0}}));
  // The position vector spans the set's five values.
  EXPECT_EQ(container.coefficientOfElement[7],
            (std::vector<std::int64_t>{2147483647, 2147483647, 0, 2147483647, 1}));
  // A node with no registered element keeps an empty vector, while elements of set 7 without a
  // coefficient hold a large marker.
  EXPECT_TRUE(container.coefficientOfElement[0].empty());
  EXPECT_EQ(container.coefficientIndexOf(7, 4), 1);
  // Element 9 lies past the five slots, and the lookup still has to answer kNoCoefficient.
  EXPECT_EQ(container.coefficientIndexOf(7, 9), VariadicCoefficientsContainer::kNoCoefficient);
  EXPECT_EQ(container.registeredPairs.size(), 2u);

  container.finalize(model.classification);
  EXPECT_EQ(container.dependentSourcesOf(7), (std::set<std::int32_t>{7}));
  EXPECT_TRUE(container.isMarked(7));
  // b1 is neither a source nor below the set, so finalize leaves it without sources and unmarked.
  EXPECT_TRUE(container.dependentSourcesOf(0).empty());
  EXPECT_FALSE(container.isMarked(0));
}

// The size follows the node's kind: a set gives its domain size, 7 here, an array its number of
// children, 2, and a sum gives 0 although it has two children as well.
TEST(CoefficientsContainerTest, MaxCollectionSizeOfSetsArraysAndScalars) {
  const KernelDag kernel = kernelOf({setRow(),
                                     {kind::kBoolean, kBool, 0, 1},
                                     {kind::kInteger, kInt, 0, 3},
                                     {kind::kArray, kInt, -kInf, kInf, {1, 2}},
                                     {kind::kSum, kInt, -kInf, kInf, {1, 2}}},
                                    4, 7);
  EXPECT_EQ(VariadicCoefficientsContainer::maxCollectionSize(kernel, 0), 7u);
  EXPECT_EQ(VariadicCoefficientsContainer::maxCollectionSize(kernel, 3), 2u);
  EXPECT_EQ(VariadicCoefficientsContainer::maxCollectionSize(kernel, 4), 0u);
}

}  // namespace coefficients_container_test
}  // namespace vorlan
