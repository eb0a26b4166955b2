/*
 * Checks how the least size at each depth of nested arrays is worked out from operands, dropped by
 * indexing, and stored in a domain with the flag that an element may fail. Tests build small
 * graphs through Graph, whose node helper yields nodes that cannot fail, then call the free
 * functions or the node's own query. The last test reads from an array it filled earlier, so its
 * blocks depend on their order.
 */
#include "presolve/propagation/ArrayDimensions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "presolve/domains/ArrayDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace array_dimensions_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Dims = std::vector<std::int64_t>;

struct Graph {
  PDag dag;

  PNode node(NodeKind k, std::initializer_list<PNode> operands = {}, DoubleInterval b = {-kInf, kInf}) {
    const PNode n = dag.addNode(k, subvalue::kInt);
    for (PNode x : operands) n.addOperand(x);
    n.setFailable(false);
    n.setBounds(b);
    return n;
  }

  PNode constArray(int length) {
    const PNode a = node(kind::kConstArray);
    // The coefficients are 0 .. length - 1, but the tests here depend just on how many there are.
    for (int i = 0; i < length; ++i) a.addCoefficient(i);
    return a;
  }

  // An array computed elsewhere whose number of elements lies in `count`.
  PNode countedArray(DoubleInterval count) {
    const PNode a = node(kind::kFunArray);
    static_cast<CountableArrayDomain*>(a.domain())->restrictCount(a, count);
    return a;
  }

  PNode arrayOfArrays(const Dims& dims) {
    const PNode a = node(kind::kArrayOfArrays);
    multi(a).raiseMinRanges(a, dims);
    return a;
  }

  static MultiDimensionArrayDomain& multi(PNode a) { return *static_cast<MultiDimensionArrayDomain*>(a.domain()); }
};

TEST(ArrayDimensionsTest, AnArrayOfArraysKeepsTheLeastSizeAtEachDepth) {
  Graph g;
  // The outer size is the operand count, 3, and the inner one is min(4, 2, 5) = 2.
  EXPECT_EQ(arrayOfArraysDimensions(g.node(kind::kArrayOfArrays, {g.constArray(4), g.constArray(2), g.constArray(5)})),
            (Dims{3, 2}));
  // The third depth is known for the first operand alone, so its 5 is kept, while the second depth
  // takes min(2, 3) = 2.
  EXPECT_EQ(arrayOfArraysDimensions(g.node(kind::kArrayOfArrays, {g.arrayOfArrays({2, 5}), g.arrayOfArrays({3})})),
            (Dims{2, 2, 5}));
  // A count is a whole number, so the lower bound is rounded up: 0.2 gives 1 and, below, 2.5 gives
  // 3. An empty count range gives 0.
  EXPECT_EQ(arrayOfArraysDimensions(g.node(kind::kArrayOfArrays, {g.countedArray({0.2, 0.8})})), (Dims{1, 1}));
  EXPECT_EQ(arrayOfArraysDimensions(g.node(kind::kArrayOfArrays, {g.countedArray({1, -1})})), (Dims{1, 0}));
  EXPECT_EQ(arrayOfArraysDimensions(g.node(kind::kArrayOfArrays, {g.countedArray({2.5, 9})})), (Dims{1, 3}));
  EXPECT_EQ(arrayOfArraysDimensions(g.node(kind::kArrayOfArrays)), (Dims{0}));
}

TEST(ArrayDimensionsTest, SlicingDropsOneDepthPerIndex) {
  Graph g;
  const PNode source = g.arrayOfArrays({4, 3, 2});
  const PNode i = g.node(kind::kInteger);
  EXPECT_EQ(slicedDimensions(g.node(kind::kAtArrayOfArrays, {source, i})), (Dims{3, 2}));
  // Three indices over two known depths leave an empty list.
  const PNode shallow = g.arrayOfArrays({4, 3});
  EXPECT_EQ(slicedDimensions(g.node(kind::kAtArrayOfArrays, {shallow, i, i, i})), Dims{});
}

TEST(ArrayDimensionsTest, AReadMayReturnAFailingElementOnlyThroughAValidIndex) {
  struct Case {
    const char* name;
    bool elementsMayFail;
    int nbElements;
    DoubleInterval index;
    bool expected;
  };
  // With five elements the valid indices are 0 .. 4, so [5, 9] misses them by one and [0, 9]
  // overlaps them.
  const Case cases[] = {
      {"negative index", true, 5, {-5, -1}, false},
      {"index past the end", true, 5, {6, 9}, false},
      {"index at the end", true, 5, {5, 9}, false},
      {"index in range", true, 5, {0, 9}, true},
      {"no failing element", false, 5, {0, 9}, false},
      {"empty array", true, 0, {0, 9}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    const PNode array = g.node(kind::kArray);
    for (int k = 0; k < c.nbElements; ++k) array.addOperand(g.node(kind::kInteger));
    // The elements themselves cannot fail in any case. The answer follows the array domain's flag,
    // which starts set and has to be cleared here.
    if (!c.elementsMayFail) static_cast<ArrayDomain*>(array.domain())->clearFailableSubChild(array);
    const PNode at = g.node(kind::kAtScalarArray, {array, g.node(kind::kInteger, {}, c.index)});
    EXPECT_EQ(at.atMayReadFailableElement(), c.expected);
  }
}

TEST(ArrayDimensionsTest, FillingRaisesTheDomainAndClearsTheFlagWhenNoElementFails) {
  Graph g;
  const PNode safe = g.node(kind::kArrayOfArrays, {g.constArray(4), g.constArray(2)});
  fillArrayOfArraysDomain(safe, Graph::multi(safe));
  EXPECT_EQ(Graph::multi(safe).minRanges(), (Dims{2, 2}));
  EXPECT_FALSE(Graph::multi(safe).failableSubChild());

  const PNode failing = g.constArray(3);
  // A failing operand still counts for the sizes: min(4, 3) = 3 below.
  failing.setFailable(true);
  const PNode risky = g.node(kind::kArrayOfArrays, {g.constArray(4), failing});
  fillArrayOfArraysDomain(risky, Graph::multi(risky));
  EXPECT_EQ(Graph::multi(risky).minRanges(), (Dims{2, 3}));
  EXPECT_TRUE(Graph::multi(risky).failableSubChild());

  const PNode unknown = g.node(kind::kArrayOfArrays, {g.node(kind::kArray)});
  fillArrayOfArraysDomain(unknown, Graph::multi(unknown));
  EXPECT_TRUE(Graph::multi(unknown).failableSubChild()) << "an array operand may hold failing elements";

  const PNode inRange = g.node(kind::kAtArrayOfArrays, {risky, g.node(kind::kInteger, {}, {0, 1})});
  fillAtArrayDomain(inRange, Graph::multi(inRange));
  EXPECT_EQ(Graph::multi(inRange).minRanges(), (Dims{3}));
  EXPECT_TRUE(Graph::multi(inRange).failableSubChild());

  // No index in [-3, -1] is valid, so no failing element can be read and the flag is cleared
  // although risky has it set.
  const PNode outOfRange = g.node(kind::kAtArrayOfArrays, {risky, g.node(kind::kInteger, {}, {-3, -1})});
  fillAtArrayDomain(outOfRange, Graph::multi(outOfRange));
  EXPECT_FALSE(Graph::multi(outOfRange).failableSubChild());
}

}  // namespace
}  // namespace vorlan
