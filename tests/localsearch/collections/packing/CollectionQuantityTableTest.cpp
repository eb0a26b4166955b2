// The collection quantity table: which comparisons of a quantity sum with
// a bound match on the presolve graph, and the table filled from matches.
#include "localsearch/collections/packing/CollectionQuantityTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/NodeModelBuilder.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "solver/parameters/BParameters.h"
#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"

namespace vorlan::collection_quantity_table_test {

using testing_nodes::NodeModelBuilder;

// A set over 0 .. 4 and three integer quantities q0, q1, q2.
struct Graph {
  // Members are set up in declaration order: b refers to dag, and set and q are nodes added to
  // dag, so dag has to stay first.
  PDag dag;
  rewrite_test::Builder b{dag};
  PNode set = addCollectionDecision(dag, kind::kSet, 5);
  std::vector<PNode> q{b.integer("q0", 0, 9), b.integer("q1", 0, 9), b.integer("q2", 0, 9)};

  // Builds the sum over v in set of array[v]: the lambda takes arg and returns the at-node that
  // reads q at arg. The array holds three entries, so the values 3 and 4 of the set have no
  // quantity behind them.
  PNode quantitySum() {
    const PNode array = b.op(kind::kArray, subvalue::kInt, q);
    const PNode arg = b.op(kind::kFunArg, subvalue::kInt, {});
    const PNode at = b.op(kind::kAt, subvalue::kInt, {array, arg});
    const PNode lambda = b.op(kind::kFunction, subvalue::kInt, {arg, at});
    return b.op(kind::kFunSum, subvalue::kInt, {set, lambda});
  }
};

// A match needs the sum bounded from above by a constant, on either side of the comparison: sum <=
// 7 and 6 >= sum give a capacity, 7 <= sum is a lower bound and gives none.
TEST(CollectionQuantityTableTest, ComparisonsOfAQuantitySumWithABound) {
  struct Case {
    const char* name;
    std::function<void(Graph&)> build;
    // The expected bounds in the order found; an empty list means no match at all.
    std::vector<double> capacities;
  };
  // The fourth case builds sum <= 7 but never adds it as a constraint, so the comparison node on
  // its own must not count.
  const Case cases[] = {
      {"sum <= K", [](Graph& g) { g.dag.addConstraint(g.b.op(kind::kLeq, subvalue::kBool, {g.quantitySum(), g.b.constant(7)})); }, {7}},
      {"K >= sum", [](Graph& g) { g.dag.addConstraint(g.b.op(kind::kGeq, subvalue::kBool, {g.b.constant(6), g.quantitySum()})); }, {6}},
      {"K <= sum", [](Graph& g) { g.dag.addConstraint(g.b.op(kind::kLeq, subvalue::kBool, {g.b.constant(7), g.quantitySum()})); }, {}},
      {"no constraint", [](Graph& g) { g.b.op(kind::kLeq, subvalue::kBool, {g.quantitySum(), g.b.constant(7)}); }, {}},
      {"two constraints in node order",
       [](Graph& g) {
         // Both bounds are on the same set. They come back as two matches, 7 then 4, neither
         // merged nor cut down to the tighter one; choosing between them is left to the table's
         // fill.
         g.dag.addConstraint(g.b.op(kind::kLeq, subvalue::kBool, {g.quantitySum(), g.b.constant(7)}));
         g.dag.addConstraint(g.b.op(kind::kLeq, subvalue::kBool, {g.quantitySum(), g.b.constant(4)}));
       },
       {7, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g;
    c.build(g);
    const QuantitySumMatches found = findCollectionQuantitySums(g.dag);
    EXPECT_EQ(found.capacities, c.capacities);
    // The lists of a match run in parallel, entry i of each belonging to match i, so the lengths
    // are asserted before the loop indexes them.
    ASSERT_EQ(found.collections.size(), c.capacities.size());
    for (std::size_t i = 0; i < found.collections.size(); ++i) {
      EXPECT_EQ(found.collections[i], g.set.index);
      // The array is shorter than the set's five values.
      EXPECT_EQ(found.elementNodes[i], (std::vector<std::int32_t>{static_cast<std::int32_t>(g.q[0].index),
                                                                  static_cast<std::int32_t>(g.q[1].index),
                                                                  static_cast<std::int32_t>(g.q[2].index)}));
    }
  }
}

// The matches are written by hand, so the element nodes 10 to 21 are just numbers the table has to
// give back. The second match of s replaces the first as a whole: value 2 yields -1, not the 12 of
// the earlier list.
TEST(CollectionQuantityTableTest, TheTableKeepsTheLastMatchOfEachCollection) {
  NodeModelBuilder b;
  const NodeIndex s = b.set(5);
  const NodeIndex t = b.set(5);
  const std::unique_ptr<KernelDag> kernel = b.build();
  QuantitySumMatches matches;
  matches.capacities = {7, 4};
  matches.collections = {s, s};
  matches.elementNodes = {{10, 11, 12}, {20, 21}};
  CollectionQuantityTable table;
  // fill takes the matches over by move; they are not read again below.
  table.fill(*kernel, std::move(matches));
  EXPECT_TRUE(table.hasElements(s));
  EXPECT_EQ(table.elementNodeOf(s, 1), 21);
  EXPECT_EQ(table.elementNodeOf(s, 2), -1);  // beyond the later, shorter list
  EXPECT_EQ(table.capacityOf(s), 4);
  // t is a set of the same kernel without a match: it has no elements and each of its values gives
  // -1.
  EXPECT_FALSE(table.hasElements(t));
  for (std::uint32_t v = 0; v < 5; ++v) EXPECT_EQ(table.elementNodeOf(t, v), -1);
  // A node index far beyond this small kernel also gives -1 instead of reading out of range.
  EXPECT_EQ(table.elementNodeOf(1000, 0), -1);
}

// A split-delivery-style model gets its table through the construction of
// the kernel model and the set-up of the shared structures, the collection
// record pointing at it; a model without a bounded quantity sum gets none.
TEST(CollectionQuantityTableTest, TheSetUpHandsTheTableToTheCollectionRecord) {
  // Both rounds build the same nodes, the comparison included; they differ in whether that
  // comparison is added as a constraint.
  for (const bool bounded : {true, false}) {
    SCOPED_TRACE(bounded);
    Graph g;
    const PNode sum = g.quantitySum();
    const PNode bound = g.b.op(kind::kLeq, subvalue::kBool, {sum, g.b.constant(7)});
    if (bounded) g.dag.addConstraint(bound);
    g.dag.addObjective(g.b.op(kind::kCount, subvalue::kInt, {g.set}), 0);
    // The node indices are noted before the kernel is constructed, and the table is later asked
    // with these same numbers, so the checks rely on the construction keeping the numbering of the
    // graph.
    const NodeIndex set = g.set.index;
    const std::vector<std::int32_t> quantities{static_cast<std::int32_t>(g.q[0].index),
                                               static_cast<std::int32_t>(g.q[1].index),
                                               static_cast<std::int32_t>(g.q[2].index)};
    BParameters parameters(nullptr);
    parameters.registerParameters();
    KernelConstruction built = constructKernel(g.dag, parameters);
    ASSERT_NE(built.kernel, nullptr);
    LsSharedStructures shared;
    buildSharedStructures(shared, *built.kernel, parameters, *built.rulesParameters, built.detection);
    ASSERT_NE(shared.collectionVarFixedFields, nullptr);
    // Without the constraint the collection record still exists, but neither the shared structures
    // nor the record holds a table. Readers of quantities must therefore expect null.
    if (!bounded) {
      EXPECT_EQ(shared.collectionQuantityTable, nullptr);
      EXPECT_EQ(shared.collectionVarFixedFields->quantities, nullptr);
      continue;
    }
    ASSERT_NE(shared.collectionQuantityTable, nullptr);
    // The shared structures own the table and the record holds a plain pointer to that same
    // object, so the table has to live as long as the record is used.
    ASSERT_EQ(shared.collectionVarFixedFields->quantities, shared.collectionQuantityTable.get());
    const CollectionQuantityTable& table = *shared.collectionVarFixedFields->quantities;
    EXPECT_TRUE(table.hasElements(set));
    EXPECT_EQ(table.capacityOf(set), 7);
    for (std::uint32_t v = 0; v < 5; ++v) {
      // Values 0 to 2 map to the nodes of q0 to q2; 3 and 4 lie past the array and give -1.
      EXPECT_EQ(table.elementNodeOf(set, v), v < 3 ? quantities[v] : -1) << "value " << v;
    }
  }
}

}  // namespace vorlan::collection_quantity_table_test
