/*
 * Checks which array findListIndexedArray and matchArrayOfArraysAccess pick for a read at an
 * element of a list, and when they accept it. Expressions are put together with KernelNodes,
 * turned into a kernel by build, and then searched. The outcome has separate parts: the returned
 * flag, the array and the path of constant indices read after the element. A search that returns
 * false still reports the array it looked at in these cases, so the flag alone does not tell
 * whether one was reached.
 */
#include "localsearch/lists/ListIndexedArrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "localsearch/routing/DetectionKernel.h"

namespace vorlan {
namespace list_indexed_arrays_test {

using testing_detection::kInt;
using testing_detection::KernelNodes;

// An integer array (kind array) over decisions with the given bounds.
NodeIndex decisionArray(KernelNodes& g, const std::vector<std::pair<double, double>>& bounds) {
  std::vector<NodeIndex> children;
  for (const auto& [lo, hi] : bounds) children.push_back(g.intDecision(lo, hi));
  return g.node(kind::kArray, kInt, children);
}

TEST(ListIndexedArraysTest, TheFirstArrayReadAtAnElementOfTheListIsFoundWithItsPath) {
  struct Case {
    const char* name;
    // Builds the read of the element and returns the array it reads.
    std::function<NodeIndex(KernelNodes&, NodeIndex element, NodeIndex& objective)> build;
    bool found;
    // The constant index read after the element, {2} for at(matrix, element, 2). It is empty for a
    // one-dimensional array, for an index that is a decision and for the constant matrix.
    std::vector<std::int64_t> path;
  };
  const Case cases[] = {
      {"an array of one repeated constant",
       [](KernelNodes& g, NodeIndex element, NodeIndex& objective) {
         const NodeIndex five = g.constant(5);
         const NodeIndex array = g.node(kind::kArray, kInt, {five, five, five, five});
         objective = g.at(array, element);
         return array;
       },
       false, {}},
      {"varying weights",
       [](KernelNodes& g, NodeIndex element, NodeIndex& objective) {
         const NodeIndex array = g.node(kind::kArray, kInt, {g.constant(2), g.constant(5), g.constant(7), g.constant(2)});
         objective = g.at(array, element);
         return array;
       },
       true, {}},
      {"decisions of one same range",
       [](KernelNodes& g, NodeIndex element, NodeIndex& objective) {
         // The four nodes are separate decisions, yet their equal bounds 0..3 make the array count
         // as not varying.
         const NodeIndex array = decisionArray(g, {{0, 3}, {0, 3}, {0, 3}, {0, 3}});
         objective = g.at(array, element);
         return array;
       },
       false, {}},
      {"a matrix read at the element and then at 2",
       [](KernelNodes& g, NodeIndex element, NodeIndex& objective) {
         std::vector<NodeIndex> rows;
         // Only column 2 has bounds that depend on the row: 0..9, 1..9, 2..9 and 3..9. The
         // constant index 2 addresses it, so the match holds.
         for (double r = 0; r < 4; ++r) rows.push_back(decisionArray(g, {{0, 1}, {0, 2}, {r, 9}}));
         const NodeIndex matrix = g.node(kind::kArrayOfArrays, kInt, rows);
         objective = g.at(matrix, element, g.constant(2));
         return matrix;
       },
       true, {2}},
      {"a matrix whose addressed column does not vary",
       [](KernelNodes& g, NodeIndex element, NodeIndex& objective) {
         std::vector<NodeIndex> rows;
         // The bounds that depend on the row sit in column 0, but column 1 is read, and it is 0..2
         // in every row. The path is still filled although the match fails.
         for (double r = 0; r < 4; ++r) rows.push_back(decisionArray(g, {{r, 1}, {0, 2}}));
         const NodeIndex matrix = g.node(kind::kArrayOfArrays, kInt, rows);
         objective = g.at(matrix, element, g.constant(1));
         return matrix;
       },
       false, {1}},
      {"a matrix read at the element and then at a decision",
       [](KernelNodes& g, NodeIndex element, NodeIndex& objective) {
         std::vector<NodeIndex> rows;
         // Column 1 does vary by row, but a decision as second index gives no constant for the
         // path, so the match fails.
         for (double r = 0; r < 4; ++r) rows.push_back(decisionArray(g, {{0, 1}, {r, 9}}));
         const NodeIndex matrix = g.node(kind::kArrayOfArrays, kInt, rows);
         objective = g.at(matrix, element, g.intDecision(0, 1));
         return matrix;
       },
       false, {}},
      {"a constant matrix",
       [](KernelNodes& g, NodeIndex element, NodeIndex& objective) {
         const NodeIndex matrix = g.matrix(4);
         objective = g.at(matrix, element, g.constant(2));
         return matrix;
       },
       false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelNodes g;
    const NodeIndex list = g.list(4);
    const NodeIndex element = g.at(list, g.intDecision(0, 3));
    NodeIndex objective = 0;
    const NodeIndex array = c.build(g, element, objective);
    const auto kernel = g.build(objective);
    NodeIndex found = 0;
    // The stale 99 shows that the call replaces the old path instead of adding to it.
    std::vector<std::int64_t> path{99};
    EXPECT_EQ(findListIndexedArray(*kernel, list, found, path), c.found);
    EXPECT_EQ(found, array);
    EXPECT_EQ(path, c.path);
  }
}

TEST(ListIndexedArraysTest, TheFirstOneDimensionalArrayDecidesEvenWhenItsValuesDoNotVary) {
  KernelNodes g;
  const NodeIndex list = g.list(3);
  const NodeIndex element = g.at(list, g.intDecision(0, 2));
  const NodeIndex flat = g.node(kind::kArray, kInt, {g.constant(4), g.constant(4), g.constant(4)});
  const NodeIndex varying = g.node(kind::kArray, kInt, {g.constant(2), g.constant(3), g.constant(4)});
  const NodeIndex objective = g.sum({g.at(flat, element), g.at(varying, element)});
  const auto kernel = g.build(objective);
  NodeIndex found = 0;
  std::vector<std::int64_t> path;
  const bool result = findListIndexedArray(*kernel, list, found, path);
  // Whichever read comes first among the element's parents decides.
  EXPECT_EQ(found, kernel->child(kernel->parentsOf(element)[0], 0));
  // When flat comes first, the search ends with false and does not go on to varying.
  EXPECT_EQ(result, found == varying);
}

TEST(ListIndexedArraysTest, ASubArrayThatIsConstantOnThePathFailsTheMatch) {
  KernelNodes g;
  const NodeIndex list = g.list(2);
  const NodeIndex element = g.at(list, g.intDecision(0, 1));
  const NodeIndex rowOfDecisions = decisionArray(g, {{0, 1}, {0, 5}});
  const NodeIndex constantRow = g.constArray({1, 2});
  // Column 1 is a decision 0..5 in the first row and the constant 2 in the second. One constant
  // row is enough to fail the match.
  const NodeIndex matrix = g.node(kind::kArrayOfArrays, kInt, {rowOfDecisions, constantRow});
  const NodeIndex access = g.at(matrix, element, g.constant(1));
  const auto kernel = g.build(access);
  // The stale 7 must be gone even though the match fails.
  std::vector<std::int64_t> path{7};
  EXPECT_FALSE(matchArrayOfArraysAccess(*kernel, element, access, matrix, path));
  EXPECT_TRUE(path.empty());
}

}  // namespace list_indexed_arrays_test
}  // namespace vorlan
