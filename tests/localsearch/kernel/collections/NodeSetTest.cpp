/*
 * Checks that readers find a node's collection view by its index and element type. Two minimal
 * handlers, one of numbers and one of node ids, sit beside a constant in a small Dag; the lookups
 * must return a handler's own view, or null when the node is no collection or holds the other
 * type. The number handler has to be initialized before its view shows its elements.
 */
#include "localsearch/kernel/collections/NodeSet.h"

#include <gtest/gtest.h>

#include <cmath>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/KernelFixture.h"
#include "localsearch/kernel/scalar/NodeConstant.h"

namespace vorlan {
namespace NodeSetTest {

using testing_kernel::makeKernel;

// A positional collection whose value is a vector it keeps itself.
class VectorHandler final : public NodeStaticArray<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  // The view takes a pointer to values, not the elements, so it stays valid as long as this
  // handler does.
  void init(Dag&, NodeIndex) override { view_.copyFrom(CollectionData<double>::ofVector({&values})); }
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 1; }

  UndefinableVector<double> values{{2, 4, 8}, false};
};

class NodeIdHandler final : public NodeStaticArray<NodeId> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  // The view is left unfilled: the test needs its address and element type, not its elements.
  void init(Dag&, NodeIndex) override {}
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 2; }
};

TEST(NodeSetTest, ReadersReachAHandlersViewByItsElementType) {
  // The nodes are a constant at 0 and arrays at 1 and 2; the handlers below must be placed at
  // these indexes.
  const KernelDag kernel = makeKernel({{kind::kConstant, 2, 1, 1}, {kind::kArray, 2, 0, 8}, {kind::kArray, 2, 0, 8}});
  Dag dag(kernel);
  dag.emplaceHandler<NodeConstant>(0);
  auto& numbers = dag.emplaceHandler<VectorHandler>(1);
  auto& nodes = dag.emplaceHandler<NodeIdHandler>(2);
  EXPECT_EQ(numbers.view().representation(), CollectionRepresentation::Empty);
  numbers.init(dag, 1);
  numbers.evaluate(dag, 1);  // static arrays do nothing at evaluation

  EXPECT_EQ(collectionViewOf(dag, 0), nullptr);
  EXPECT_EQ(collectionDataOf<double>(dag, 0), nullptr);
  const CollectionData<double>* view = collectionDataOf<double>(dag, 1);
  // Fatal on a mismatch, since the view is dereferenced next.
  ASSERT_EQ(view, &numbers.view());
  EXPECT_EQ(view->size(), 3);
  EXPECT_EQ(view->valueAt(2), 8);
  numbers.values.values.push_back(16);  // the view follows its owner
  EXPECT_EQ(view->size(), 4);
  // Asking for the wrong element type gives null rather than the numbers read as node ids.
  EXPECT_EQ(collectionDataOf<NodeId>(dag, 1), nullptr);
  EXPECT_EQ(collectionDataOf<NodeId>(dag, 2), &nodes.view());
  EXPECT_EQ(collectionViewOf(dag, 2)->elementType(), CollectionElementType::NodeIds);

  EXPECT_TRUE(numbers.holdsNumbers());
  EXPECT_FALSE(numbers.holdsNodeIds());
  EXPECT_TRUE(nodes.holdsNodeIds());
  EXPECT_FALSE(nodes.holdsNumbers());
  EXPECT_FALSE(numbers.isViolatedTentative(dag, 1));
  EXPECT_TRUE(numbers.isCorrectlyCommitted(dag, 1));
}

}  // namespace NodeSetTest
}  // namespace vorlan
