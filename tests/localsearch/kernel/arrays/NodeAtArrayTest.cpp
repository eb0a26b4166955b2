/*
 * Builds small models from tables of rows and checks the nodes that take an index and yield a
 * whole array, list or vector. Engine turns the rows into a kernel, gives each node a handler and
 * initialises the commit engine. The tests then change an index or a list, evaluate, and compare
 * the tentative side with the committed side before and after a commit or rollback. Two ways of
 * yielding a value are covered: an alias that points at the designated collection, and a copied
 * vector. A separate parameterised suite calls only the child checks and compares the error
 * messages.
 */
#include "localsearch/kernel/arrays/NodeAtArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/AtModel.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_at_array_test {

using testing_at::kFloat;
using testing_at::kInt;
using testing_at::Row;

// Serves both as an index that designates nothing and as the expected value of an undefined read.
// NaN is not equal to itself, so results are tested with std::isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An array of vectors, as an array_fun_array shows its value.
class VectorArrayProbe final : public NodeIndexable<UndefinableVector<double>> {
public:
  // Only stores the vectors; the view shows them once init has run.
  explicit VectorArrayProbe(std::vector<UndefinableVector<double>> vectors) { array_.values = std::move(vectors); }
  // Accepts any children, which lets the tests use an array_fun_array row that has none.
  void checkChildren(const Dag&, NodeIndex) const override {}
  // Nothing to compute, since the vectors stay the same for the probe's whole life.
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  bool holdsVectors() const override { return true; }
  void init(Dag&, NodeIndex) override {
    // The view is given the address of array_, not its elements, so array_ has to live as long as
    // the view is read. Both are parts of the same handler.
    view_.copyFrom(CollectionData<UndefinableVector<double>>::ofVector({&array_}));
  }
  // One dimension for the position of the vector and one for the position inside it. Indexing once
  // leaves 1, which the copy test checks on the at node.
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 2; }

private:
  UndefinableVector<UndefinableVector<double>> array_;
};

// The rows as a finalised model whose nodes `failable` may fail, the
// handlers by the factory except the vector probe at `probeAt`, and the
// engine initialised.
struct Engine {
  // The default probeAt is the largest NodeIndex, which matches no row, so without that argument
  // every handler comes from the factory.
  explicit Engine(const std::vector<Row>& rows, NodeIndex objective, const std::vector<NodeIndex>& failable = {},
                  NodeIndex probeAt = ~NodeIndex{0}, std::vector<UndefinableVector<double>> vectors = {}) {
    KernelDagBuilder b;
    for (NodeIndex i = 0; i < rows.size(); ++i) {
      testing_engine::appendRowColumns(b, i, rows[i]);
      // A row without a structure still pushes a null entry, which keeps structures in step with
      // the row indices.
      b.structures.push_back(rows[i].structure ? rows[i].structure() : nullptr);
    }
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    // The set needs its size, one place per row, before the loop below marks single nodes in it.
    b.failable.resize(static_cast<std::uint32_t>(rows.size()));
    for (NodeIndex f : failable) b.failable.set(f);
    kernel = std::make_unique<KernelDag>(std::move(b));
    dag = std::make_unique<Dag>(*kernel);
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) {
      if (i == probeAt) {
        dag->emplaceHandler<VectorArrayProbe>(i, vectors);
      } else {
        createNode(*dag, i);
      }
    }
    // Runs last, when each node has its handler.
    dag->commitEngine().initialize(*dag);
  }

  template <class H>
  H& handler(NodeIndex node) {
    // The cast to a reference throws std::bad_cast when the handler has another type, so asking
    // for a handler also checks which class the factory chose.
    return dynamic_cast<H&>(dag->handler(node));
  }

  // The Dag is built on *kernel. Members are destroyed in reverse order of declaration, so with
  // kernel declared first the Dag goes before the kernel it refers to.
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// The elements of a view of numbers; nullopt when it is undefined.
std::optional<std::vector<double>> elementsOf(const CollectionData<double>& view) {
  // Undefined and empty are different answers: an undefined view gives nullopt, while a designated
  // empty list gives a vector with no elements.
  if (view.isUndefined()) return std::nullopt;
  std::vector<double> out;
  for (std::int64_t p = 0; p < view.size(); ++p) out.push_back(view.valueAt(p));
  return out;
}

// ---- Child checks

struct CheckCase {
  const char* label;
  Row at;  // appended after the common rows 0 .. 5
  // The expected message is opening, then the kernel's own description of node 6, then ending. The
  // description is computed in the test, so the cases do not depend on its wording.
  std::string opening;
  std::string ending;
};

class AtArrayChecksTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(AtArrayChecksTest, RefusesWithItsMessage) {
  const CheckCase& c = GetParam();
  std::vector<Row> rows = {
      {kind::kConstArray, kInt, 0, 10, {}, {1, 2}},  // 0
      {kind::kConstArray, kInt, 0, 10, {}, {3}},     // 1
      {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}},   // 2
      {kind::kInteger, kInt, 0, 10},                 // 3
      {kind::kFloat, kFloat, 0, 10},                 // 4
      {kind::kArrayFunArray, kInt, 0, 10},           // 5
  };
  // The six common rows take indices 0 to 5, so the row under test is node 6, the index used in
  // the checks below.
  rows.push_back(c.at);
  auto kernel = testing_at::kernelOf(rows);
  Dag dag(*kernel);
  for (NodeIndex i = 0; i < kernel->nbNodes; ++i) {
    if (i == 5) {
      // No vectors are needed here: the checks look at the kinds of the children, and no node is
      // initialised or evaluated.
      dag.emplaceHandler<VectorArrayProbe>(i, std::vector<UndefinableVector<double>>{});
    } else {
      createNode(dag, i);
    }
  }
  try {
    dag.handler(6).checkChildren(dag, 6);
    // FAIL returns from the test body and throws nothing, so the handler below does not catch it.
    // An exception that is not a KernelError leaves the body and is reported by gtest.
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), c.opening + kernel->describeNode(6) + c.ending);
  }
}

// The messages count children from 1. With children {2, 3, 4}, node 3 is an integer and node 4 a
// float, so the refused one is Child #3. The label becomes part of the test name, so it must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtArrayChecksTest,
    ::testing::Values(
        CheckCase{"oneChild", {kind::kAtScalarArray, kInt, 0, 10, {2}}, "Node ", " must have at least two children."},
        CheckCase{"floatIndex", {kind::kAtScalarArray, kInt, 0, 10, {2, 4}}, "Child #2 of ", " must be an integer."},
        CheckCase{"secondIndexFloat", {kind::kAtList, kInt, 0, 10, {2, 3, 4}}, "Child #3 of ", " must be an integer."},
        CheckCase{"aConstArrayOperand",
                  {kind::kAtScalarArray, kInt, 0, 10, {0, 3}},
                  "Child #1 of ",
                  " must be a non variadic multi dimensional array."},
        CheckCase{"nodeIdsOverAConstArray",
                  {kind::kAtArrayOfArrays, kInt, 0, 10, {1, 3}},
                  "Child #1 of ",
                  " must be a non variadic multi dimensional array."},
        CheckCase{"funArrayOneChild", {kind::kAtFunArray, kInt, 0, 10, {5}}, "Node ", " must have exactly two children."},
        CheckCase{"funArrayOverAnArrayOfArrays",
                  {kind::kAtFunArray, kInt, 0, 10, {2, 3}},
                  "Child #1 of ",
                  " must be a multi dimensional array."},
        CheckCase{"funArrayFloatIndex", {kind::kAtFunArray, kInt, 0, 10, {5, 4}}, "Child #2 of ", " must be an integer."}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.label); });

TEST(NodeAtArrayTest, TheFactoryBuildsOneHandlerPerElementKind) {
  const std::vector<Row> rows = {
      {kind::kConstArray, kInt, 0, 10, {}, {1, 2}},   // 0
      {kind::kArrayOfArrays, kInt, 0, 10, {0}},      // 1
      {kind::kArrayOfArrays, kInt, 0, 10, {1}},      // 2
      {kind::kInteger, kInt, 0, 0},                  // 3
      {kind::kAtScalarArray, kInt, 0, 10, {1, 3}},   // 4
      {kind::kAtList, kInt, 0, 10, {1, 3}},          // 5
      {kind::kAtSet, kInt, 0, 10, {1, 3}},           // 6
      {kind::kAtArrayOfArrays, kInt, 0, 10, {2, 3}}, // 7
      {kind::kAtScalarArray, kInt, 0, 10, {7, 3}},   // 8: over an at-array
  };
  // The index, node 3, has the domain [0, 0], so every at node designates its first row.
  Engine e(rows, 3);
  for (NodeIndex n : {4u, 5u, 6u, 8u}) {
    EXPECT_TRUE(hasArrayHandler(e.kernel->kind[n]));
    auto& h = e.handler<NodeAtArray<double>>(n);
    EXPECT_TRUE(h.holdsNumbers()) << n;
    EXPECT_FALSE(h.holdsNodeIds()) << n;
    EXPECT_EQ(h.view().representation(), CollectionRepresentation::Alias) << n;
    // Compares addresses: the at node must point at the collection of node 0 itself, not at an
    // equal copy. Node 8 gets there in two steps, through node 7 to node 1 and then to node 0.
    EXPECT_EQ(h.tentativeTarget(), collectionViewOf(*e.dag, 0)) << n;
    EXPECT_EQ(h.dimension(*e.dag, n), 1u) << n;
  }
  auto& nodes = e.handler<NodeAtArray<NodeId>>(7);
  EXPECT_TRUE(nodes.holdsNodeIds());
  EXPECT_EQ(nodes.view().elementType(), CollectionElementType::NodeIds);
  EXPECT_EQ(nodes.tentativeTarget(), collectionViewOf(*e.dag, 1));
  // The designated value is a node index, not a position: position 0 of node 2 holds node 1.
  EXPECT_EQ(nodes.designated(), 1u);
  EXPECT_EQ(nodes.dimension(*e.dag, 7), 2u);
  EXPECT_EQ(elementsOf(e.handler<NodeAtArray<double>>(8).view()), (std::vector<double>{1, 2}));
}

// at(A, i) over the rows [1, 2], [3, 4, 5] and [6], read by at(at(A, i), 0).
TEST(NodeAtArrayTest, AnIndexOutOfTheRowsIsUndefinedAndViolatedUnlessFailable) {
  struct Case {
    double i;
    std::optional<std::vector<double>> row;
    double first;  // at(at(A, i), 0)
  };
  // All cases run on one engine, each starting from what the one before committed. The order
  // covers undefined to undefined (7, then 3), undefined to defined (NaN, then 1) and defined to
  // defined. With three rows, 3 is the first index past the end.
  const Case cases[] = {
      {7, std::nullopt, kNaN}, {3, std::nullopt, kNaN}, {-1, std::nullopt, kNaN}, {kNaN, std::nullopt, kNaN},
      {1, std::vector<double>{3, 4, 5}, 3}, {2, std::vector<double>{6}, 6}, {0, std::vector<double>{1, 2}, 1},
  };
  const std::vector<Row> rows = {
      {kind::kConstArray, kInt, 0, 10, {}, {1, 2}},     // 0
      {kind::kConstArray, kInt, 0, 10, {}, {3, 4, 5}},  // 1
      {kind::kConstArray, kInt, 0, 10, {}, {6}},        // 2
      {kind::kArrayOfArrays, kInt, 0, 10, {0, 1, 2}},   // 3
      {kind::kInteger, kInt, -2, 9},                    // 4 i
      {kind::kAtScalarArray, kInt, 0, 10, {3, 4}},      // 5
      {kind::kInteger, kInt, 0, 0},                     // 6
      {kind::kAt, kInt, 0, 10, {5, 6}},                 // 7
  };
  for (const bool failable : {false, true}) {
    // Marking node 5 failable must change only the violation flag; the row and the read through it
    // are expected to be undefined either way.
    Engine e(rows, 7, failable ? std::vector<NodeIndex>{5} : std::vector<NodeIndex>{});
    auto& at = e.handler<NodeAtArray<double>>(5);
    for (const Case& c : cases) {
      SCOPED_TRACE("i = " + std::to_string(c.i) + (failable ? ", failable" : ""));
      e.dag->setScalarValue(4, c.i);
      // Evaluates without committing, so the checks up to the commit read the tentative side.
      e.dag->evaluateUpToLevel({1, false});
      EXPECT_EQ(elementsOf(at.view()), c.row);
      EXPECT_EQ(at.tentativeTarget() == nullptr, !c.row.has_value());
      EXPECT_EQ(at.isViolatedTentative(*e.dag, 5), !c.row && !failable);
      const double first = e.dag->tValue(7);
      EXPECT_TRUE(std::isnan(c.first) ? std::isnan(first) : first == c.first) << first;
      e.dag->commit();
      EXPECT_EQ(at.isViolatedCommitted(*e.dag, 5), !c.row && !failable);
      // After the commit both sides designate the same row, or both designate none.
      EXPECT_EQ(at.committedTarget(), at.tentativeTarget());
    }
  }
}

// at(A, i) over the lists L0 and L1, read by at(at(A, i), j).
TEST(NodeAtArrayTest, AnAtOverListsShowsTheDesignatedListWithoutEvaluationAndComesBackOnRollback) {
  const std::vector<Row> rows = {
      {kind::kList, kInt, 0, 0, {}, {}, testing_at::listDomain(0, 6)},  // 0 L0
      {kind::kList, kInt, 0, 0, {}, {}, testing_at::listDomain(1, 6)},  // 1 L1
      {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}},                      // 2
      {kind::kInteger, kInt, 0, 1},                                     // 3 i
      {kind::kAtList, kInt, 0, 10, {2, 3}},                             // 4
      {kind::kInteger, kInt, 0, 0},                                     // 5 j
      {kind::kAt, kInt, 0, 10, {4, 5}},                                 // 6
  };
  Engine e(rows, 6);
  Dag& dag = *e.dag;
  auto& at = e.handler<NodeAtArray<double>>(4);
  // The addresses are taken once and compared throughout, so the test also relies on a list
  // keeping its collection when its contents change.
  const CollectionDataBase* l0 = collectionViewOf(dag, 0);
  const CollectionDataBase* l1 = collectionViewOf(dag, 1);
  ASSERT_EQ(at.tentativeTarget(), l0);
  EXPECT_EQ(elementsOf(at.view()), std::vector<double>{});

  // The designated list changes: the at node shows it before any evaluation.
  dag.truncateList(0, 2);
  dag.setListElement(0, 0, 3);
  dag.setListElement(0, 1, 1);
  EXPECT_EQ(elementsOf(at.view()), (std::vector<double>{3, 1}));
  dag.commit();
  EXPECT_EQ(dag.value(6), 3);

  // A change of i designates L1 (empty); the rollback designates L0 again.
  dag.setScalarValue(3, 1);
  dag.evaluateUpToLevel({1, false});
  // Between evaluation and commit the two targets differ: the tentative one follows the new i,
  // while the committed one still holds what a rollback restores.
  EXPECT_EQ(at.tentativeTarget(), l1);
  EXPECT_EQ(at.committedTarget(), l0);
  EXPECT_EQ(elementsOf(at.view()), std::vector<double>{});
  // L1 is empty, so position 0 is already past its end and the outer at is undefined, although the
  // inner one designates a list.
  EXPECT_TRUE(std::isnan(dag.tValue(6)));
  dag.rollback();
  EXPECT_EQ(at.tentativeTarget(), l0);
  EXPECT_EQ(elementsOf(at.view()), (std::vector<double>{3, 1}));
  EXPECT_EQ(dag.tValue(6), 3);

  // A change of the list not designated leaves the at node as it was.
  dag.truncateList(1, 1);
  dag.setListElement(1, 0, 4);
  dag.commit();
  EXPECT_EQ(elementsOf(at.view()), (std::vector<double>{3, 1}));
  // Moving i to L1 now shows [4], written while L1 was not designated: the alias reads the list as
  // it stands.
  dag.setScalarValue(3, 1);
  dag.commit();
  EXPECT_EQ(at.committedTarget(), l1);
  EXPECT_EQ(elementsOf(at.view()), std::vector<double>{4});
  EXPECT_EQ(dag.value(6), 4);
}

// A designated node that holds no collection of the at node's elements
// gives the undefined value, never the collection designated before.
TEST(NodeAtArrayTest, ADesignatedNodeWithoutElementsOfTheNodesKindLeavesNoStaleTarget) {
  const std::vector<Row> rows = {
      {kind::kConstArray, kInt, 0, 10, {}, {1, 2}},  // 0
      {kind::kInteger, kInt, 0, 10},                 // 1 a scalar
      {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}},   // 2
      {kind::kArrayOfArrays, kInt, 0, 10, {2, 0}},   // 3
      {kind::kInteger, kInt, 0, 1},                  // 4 i
      {kind::kAtScalarArray, kInt, 0, 10, {2, 4}},   // 5 numbers: row 0, then the scalar
      {kind::kAtArrayOfArrays, kInt, 0, 10, {3, 4}}, // 6 node ids: A, then the numbers of row 0
  };
  // With i = 0 both at nodes start on a collection of their own kind. That gives each a target
  // which could wrongly survive the change of i.
  Engine e(rows, 1);
  auto& numbers = e.handler<NodeAtArray<double>>(5);
  auto& nodes = e.handler<NodeAtArray<NodeId>>(6);
  ASSERT_EQ(numbers.tentativeTarget(), collectionViewOf(*e.dag, 0));
  ASSERT_EQ(nodes.tentativeTarget(), collectionViewOf(*e.dag, 2));
  // Position 1 of node 2 is the scalar, node 1, and position 1 of node 3 is node 0, whose elements
  // are numbers and not node ids. Neither suits its reader.
  e.dag->setScalarValue(4, 1);
  e.dag->commit();
  // The designated node is still reported when it has no usable collection; only the target
  // becomes null.
  EXPECT_EQ(numbers.designated(), 1u);
  EXPECT_EQ(numbers.tentativeTarget(), nullptr);
  EXPECT_TRUE(numbers.view().isUndefined());
  EXPECT_TRUE(numbers.isViolatedCommitted(*e.dag, 5));
  EXPECT_EQ(nodes.designated(), 0u);
  EXPECT_EQ(nodes.tentativeTarget(), nullptr);
  EXPECT_TRUE(nodes.view().isUndefined());
}

// The alias's membership cost is the largest one among the collections it
// may designate.
TEST(NodeAtArrayTest, TheMembershipCostIsTheLargestAmongTheDesignatableCollections) {
  struct Case {
    const char* label;
    std::vector<Row> rows;  // the at node last
    std::optional<std::int64_t> cost;
  };
  // In the first case the rows hold 2, 5 and 3 elements, so the cost is 5. In the second the
  // list's 10 exceeds the constant row. In the third the two indices go down through both inner
  // arrays to rows of 4 and 1 elements, which gives 4.
  const Case cases[] = {
      {"three constant rows",
       {{kind::kConstArray, kInt, 0, 10, {}, {1, 2}},
        {kind::kConstArray, kInt, 0, 10, {}, {1, 2, 3, 4, 5}},
        {kind::kConstArray, kInt, 0, 10, {}, {7, 8, 9}},
        {kind::kArrayOfArrays, kInt, 0, 10, {0, 1, 2}},
        {kind::kInteger, kInt, 0, 2},
        {kind::kAtScalarArray, kInt, 0, 10, {3, 4}}},
       5},
      {"a list and a constant row",
       {{kind::kList, kInt, 0, 0, {}, {}, testing_at::listDomain(0, 4)},
        {kind::kConstArray, kInt, 0, 10, {}, {1, 2, 3}},
        {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}},
        {kind::kInteger, kInt, 0, 1},
        {kind::kAtList, kInt, 0, 10, {2, 3}}},
       10},
      {"two levels",
       {{kind::kConstArray, kInt, 0, 10, {}, {1, 2, 3, 4}},
        {kind::kConstArray, kInt, 0, 10, {}, {1}},
        {kind::kArrayOfArrays, kInt, 0, 10, {0}},
        {kind::kArrayOfArrays, kInt, 0, 10, {1}},
        {kind::kArrayOfArrays, kInt, 0, 10, {2, 3}},
        {kind::kInteger, kInt, 0, 0},
        {kind::kAtScalarArray, kInt, 0, 10, {4, 5, 5}}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto at = static_cast<NodeIndex>(c.rows.size() - 1);
    // The node just before the at node is its integer index, and it serves as the objective.
    Engine e(c.rows, at - 1);
    EXPECT_EQ(e.handler<NodeAtArray<double>>(at).view().containsCost(), c.cost);
  }
}

// at(F, i) over the vectors [1, 2], [3] and an undefined one.
TEST(NodeAtArrayTest, AnAtOverAnArrayOfVectorsCopiesTheVectorAndCommitsOrRollsBackTheCopy) {
  struct Case {
    double i;
    std::optional<std::vector<double>> vector;  // read by at(at(F, i), 1)
  };
  // Index 2 is in range but its vector is marked undefined, so it must give the same result as the
  // out-of-range indices 3 and -1 and as NaN.
  const Case cases[] = {
      {0, std::vector<double>{1, 2}}, {1, std::vector<double>{3}}, {2, std::nullopt},
      {3, std::nullopt},              {-1, std::nullopt},          {kNaN, std::nullopt},
  };
  const std::vector<Row> rows = {
      {kind::kArrayFunArray, kInt, 0, 10},      // 0
      {kind::kInteger, kInt, -2, 4},            // 1 i
      {kind::kAtFunArray, kInt, 0, 10, {0, 1}}, // 2
      {kind::kInteger, kInt, 0, 1},             // 3 j
      {kind::kAt, kInt, 0, 10, {2, 3}},         // 4
  };
  for (const bool failable : {false, true}) {
    Engine e(rows, 4, failable ? std::vector<NodeIndex>{2} : std::vector<NodeIndex>{}, 0,
             {{{1, 2}, false}, {{3}, false}, {{5, 6}, true}});
    auto& at = e.handler<NodeAtFunArray>(2);
    // With j = 1 the outer at reads the second element, so [1, 2] gives 2.
    e.dag->setScalarValue(3, 1);
    e.dag->commit();
    EXPECT_EQ(at.dimension(*e.dag, 2), 1u);
    // Unlike the alias, this node keeps its own tentative and committed vectors, so a rollback has
    // contents to restore and not just a pointer.
    EXPECT_EQ(at.view().representation(), CollectionRepresentation::UndefinableVectorPair);
    for (const Case& c : cases) {
      SCOPED_TRACE("i = " + std::to_string(c.i));
      e.dag->setScalarValue(1, c.i);
      e.dag->evaluateUpToLevel({1, false});
      EXPECT_EQ(elementsOf(at.view()), c.vector);
      EXPECT_EQ(at.isViolatedTentative(*e.dag, 2), !c.vector && !failable);
      const double second = e.dag->tValue(4);
      // The size test keeps the expected value from being read past the end of [3], which has no
      // element at position 1.
      if (c.vector && c.vector->size() > 1) {
        EXPECT_EQ(second, (*c.vector)[1]);
      } else if (!c.vector) {
        EXPECT_TRUE(std::isnan(second)) << second;
      }
      e.dag->commit();
      EXPECT_EQ(at.committed(), at.tentative());
    }
  }
  // A new engine, because the loop left other values committed. Here i starts on vector 0, so the
  // committed copy is [1, 2].
  Engine e(rows, 4, {}, 0, {{{1, 2}, false}, {{3}, false}, {{5, 6}, true}});
  auto& at = e.handler<NodeAtFunArray>(2);
  e.dag->setScalarValue(1, 1);
  e.dag->evaluateUpToLevel({1, false});
  EXPECT_EQ(at.tentative().values, std::vector<double>{3});
  EXPECT_EQ(at.committed().values, (std::vector<double>{1, 2}));
  // The rollback must bring back the elements and the undefined flag, not only the value of i.
  e.dag->rollback();
  EXPECT_EQ(at.tentative().values, (std::vector<double>{1, 2}));
  EXPECT_FALSE(at.tentative().undefined);
}

}  // namespace node_at_array_test
}  // namespace vorlan
