#include "localsearch/kernel/arrays/NodeArrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/kernel/collections/CollectionValueUtils.h"
#include "localsearch/kernel/evaluation/CommittedReads.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace node_arrays_test {

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// One node of a hand-written model: its kind, value type, children,
// coefficient row (a const_array's constants) and what makes its
// descriptor (none when empty).
using StructureMaker = std::function<std::unique_ptr<NodeStructure>()>;

struct Row {
  NodeKind kind;
  std::uint8_t valueType = kInt;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
  StructureMaker structure = {};
};

KernelDag kernelOf(const std::vector<Row>& rows) {
  KernelDagBuilder b;
  for (const Row& row : rows) {
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(0);
    b.upperBounds.push_back(10);
    b.children.emplace_back();
    for (NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (double c : row.coefficients) b.coefficients.back().push_back(c);
    b.structures.push_back(row.structure ? row.structure() : nullptr);
  }
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  return KernelDag(std::move(b));
}

StructureMaker constArrayStructure(NodeIndex node, std::int64_t lo, std::int64_t hi,
                                   std::vector<std::int64_t> members) {
  return [=]() -> std::unique_ptr<NodeStructure> {
    auto s = std::make_unique<NodeConstArrayStructure>();
    s->node = node;
    s->lo = lo;
    s->hi = hi;
    if (!members.empty()) {
      s->members.resize(static_cast<std::uint32_t>(hi - lo + 1));
      for (std::int64_t v : members) s->members.set(static_cast<std::uint32_t>(v - lo));
    }
    return s;
  };
}

StructureMaker compactStructure(std::vector<NodeCompactArrayStructure::Run> runs) {
  return [=]() -> std::unique_ptr<NodeStructure> {
    auto s = std::make_unique<NodeCompactArrayStructure>();
    s->runs = runs;
    return s;
  };
}

// Stands for an interval node, whose value is one level deep.
class IntervalProbe final : public NodeIndexable<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {}
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 1; }
};

// A bare context over the model: interval nodes get the probe, every
// other node its factory handler; all are initialised in node order.
struct Context {
  explicit Context(const std::vector<Row>& rows) : kernel(kernelOf(rows)), dag(kernel) {
    for (NodeIndex i = 0; i < kernel.nbNodes; ++i) {
      if (kernel.kind[i] == kind::kInterval) {
        dag.emplaceHandler<IntervalProbe>(i);
      } else {
        createNode(dag, i);
      }
      dag.handler(i).init(dag, i);
    }
  }
  template <class T>
  const CollectionData<T>& view(NodeIndex node) const {
    return *collectionDataOf<T>(dag, node);
  }

  KernelDag kernel;
  Dag dag;
};

std::vector<Row> rowsOf(const Row& row) { return {row}; }

TEST(NodeArraysTest, AConstArrayPointsAtItsConstantsAndReadsNaNOutside) {
  Context c(rowsOf({kind::kConstArray, kFloat, {}, {4.5, -1, 7, 2.25}}));
  const CollectionData<double>& view = c.view<double>(0);
  ASSERT_EQ(view.representation(), CollectionRepresentation::ConstArray);
  EXPECT_EQ(view.elementType(), CollectionElementType::Numbers);
  EXPECT_EQ(view.constArrayFields().count, 4);
  // No copy: the view reads the model's coefficient row.
  EXPECT_EQ(view.constArrayFields().first, c.kernel.coefficientsOf(0).data());
  EXPECT_EQ(view.constArrayFields().domain, nullptr);
  EXPECT_EQ(view.size(), 4);
  // Both sides read the same constants.
  for (std::int64_t i = -1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const bool inside = i >= 0 && i < 4;
    const double expected = inside ? c.kernel.coefficientsOf(0)[static_cast<std::size_t>(i)] : 0;
    for (const double read : {view.valueAt(i), listDataValueAt(view, i)}) {
      if (inside) {
        EXPECT_EQ(read, expected);
      } else {
        EXPECT_TRUE(std::isnan(read));
      }
    }
  }
  EXPECT_EQ(view.valueAt(3), 2.25);
  // Read through the handler that holds the view.
  const auto& handler = dynamic_cast<const NodeConstArray<double>&>(c.dag.handler(0));
  EXPECT_EQ(listHolderValueAtDouble(handler, 2.9), 7);
  EXPECT_TRUE(std::isnan(listHolderValueAtDouble(handler, -1)));
  EXPECT_TRUE(c.dag.handler(0).holdsNumbers());
  EXPECT_FALSE(c.dag.handler(0).holdsNodeIds());
}

TEST(NodeArraysTest, AnIntegerConstArrayCarriesTheDomainOfItsDescriptor) {
  struct Case {
    const char* label;
    std::uint8_t valueType;
    bool withStructure;
    std::vector<std::int64_t> members;  // the descriptor's bitset, empty for none
    bool hasDomain;
    bool usesBitset;
  };
  const Case cases[] = {
      {"bitset", kInt, true, {3, 5, 7}, true, true},
      {"boolean bitset", kBool, true, {3, 5, 7}, true, true},
      {"list of constants", kInt, true, {}, true, false},
      {"float array", kFloat, true, {3, 5, 7}, false, false},
      {"no descriptor", kInt, false, {}, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Context c(rowsOf({kind::kConstArray, k.valueType, {}, {3, 5, 7},
                      k.withStructure ? constArrayStructure(0, 3, 7, k.members) : StructureMaker{}}));
    const auto& handler = dynamic_cast<const NodeConstArray<double>&>(c.dag.handler(0));
    const IntValueDomain* domain = c.view<double>(0).constArrayFields().domain;
    ASSERT_EQ(domain != nullptr, k.hasDomain);
    if (!k.hasDomain) continue;
    EXPECT_EQ(domain, &handler.domain());
    EXPECT_EQ(domain->lb(), 3);
    EXPECT_EQ(domain->ub(), 7);
    EXPECT_EQ(domain->usesBitset(), k.usesBitset);
    if (k.usesBitset) {
      EXPECT_EQ(domain->bitset(), &dynamic_cast<const NodeConstArrayStructure&>(*c.kernel.structure(0)).members);
    } else {
      EXPECT_EQ(domain->values(), c.kernel.coefficientsOf(0).data());
      EXPECT_EQ(domain->nbValues(), 3u);
    }
  }
}

TEST(NodeArraysTest, NodeIdArraysPointAtTheirChildren) {
  Context c({{kind::kConstArray, kInt, {}, {1, 2}},
             {kind::kConstArray, kInt, {}, {3}},
             {kind::kArrayOfArrays, kInt, {0, 1}},
             {kind::kInterval, kInt},
             {kind::kInterval, kInt},
             {kind::kIntervalArray, kInt, {3, 4}}});
  for (const NodeIndex node : {2u, 5u}) {
    SCOPED_TRACE(node);
    const CollectionData<NodeId>& view = c.view<NodeId>(node);
    ASSERT_EQ(view.representation(), CollectionRepresentation::ConstArray);
    EXPECT_EQ(view.elementType(), CollectionElementType::NodeIds);
    EXPECT_EQ(view.constArrayFields().domain, nullptr);
    EXPECT_EQ(view.constArrayFields().count, 2);
    EXPECT_EQ(view.constArrayFields().first, c.kernel.childrenOf(node).data());
    EXPECT_TRUE(c.dag.handler(node).holdsNodeIds());
    EXPECT_FALSE(c.dag.handler(node).holdsNumbers());
  }
  EXPECT_EQ(c.view<NodeId>(2).constArrayFields().first[1], 1u);
  EXPECT_EQ(c.view<NodeId>(5).constArrayFields().first[0], 3u);
}

TEST(NodeArraysTest, ACompactArrayReadsTheRunTableOfItsDescriptor) {
  struct Case {
    const char* label;
    std::uint8_t valueType;
    bool integerValued;
  };
  const Case cases[] = {{"integer", kInt, true}, {"boolean", kBool, true}, {"float", kFloat, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Context c(rowsOf({kind::kCompactArray, k.valueType, {}, {}, compactStructure({{0, 4}, {3, 1}, {10, 0}})}));
    const CollectionData<double>& view = c.view<double>(0);
    ASSERT_EQ(view.representation(), CollectionRepresentation::CompactArray);
    EXPECT_EQ(view.compactArrayFields().runs,
              &dynamic_cast<const NodeCompactArrayStructure&>(*c.kernel.structure(0)).runs);
    EXPECT_EQ(view.compactArrayFields().integerValued, k.integerValued);
    // Length 10; elements 3 to 9 are the second run's value.
    EXPECT_EQ(view.size(), 10);
    for (std::int64_t p = 0; p < 10; ++p) EXPECT_EQ(view.valueAt(p), p < 3 ? 4 : 1) << p;
    EXPECT_TRUE(std::isnan(view.valueAt(10)));
  }
  // An integer array holding 1000000 neither contains 1000001 nor gives it
  // a position; a float array compares within 1e-6.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    Context c(rowsOf({kind::kCompactArray, k.valueType, {}, {}, compactStructure({{0, 1000000}, {4, 0}})}));
    const CollectionData<double>& view = c.view<double>(0);
    EXPECT_EQ(view.contains(1000001), !k.integerValued);
    EXPECT_EQ(view.positionOf(1000001), k.integerValued ? -1 : 0);
    EXPECT_EQ(committedPositionOf(view, 1000001), k.integerValued ? -1 : 0);
    EXPECT_TRUE(view.contains(1000000));
  }
}

TEST(NodeArraysTest, SetUpErrorsNameTheNode) {
  struct Case {
    const char* label;
    std::vector<Row> (*rows)();
    const char* message;
  };
  const Case cases[] = {
      {"compact array with a child",
       [] {
         return std::vector<Row>{{kind::kInteger, kInt},
                                 {kind::kCompactArray, kInt, {0}, {}, compactStructure({{0, 1}, {2, 0}})}};
       },
       "Node compact_array must have 0 children."},
      {"compact array without runs", [] { return rowsOf({kind::kCompactArray, kInt}); },
       "Node compact_array has no run table."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const KernelDag kernel = kernelOf(k.rows());
    Dag dag(kernel);
    for (NodeIndex i = 0; i < kernel.nbNodes; ++i) createNode(dag, i);
    const NodeIndex node = kernel.nbNodes - 1;
    try {
      dag.handler(node).checkChildren(dag, node);
      dag.handler(node).init(dag, node);
      ADD_FAILURE() << "no error";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), k.message);
    }
  }
}

TEST(NodeArraysTest, TheOtherArraysAcceptAnyChildren) {
  Context c({{kind::kInteger, kInt},
             {kind::kConstArray, kInt, {0}, {1}},
             {kind::kArrayOfArrays, kInt, {0}},
             {kind::kIntervalArray, kInt, {0}},
             {kind::kArray, kInt, {0}}});
  for (NodeIndex i = 1; i < c.kernel.nbNodes; ++i) EXPECT_NO_THROW(c.dag.handler(i).checkChildren(c.dag, i));
}

TEST(NodeArraysTest, DimensionCountsTheArrayLevels) {
  Context c({{kind::kConstArray, kInt, {}, {1, 2}},   // 0
             {kind::kConstArray, kInt, {}, {3}},      // 1
             {kind::kArrayOfArrays, kInt, {0, 1}},    // 2: of const arrays
             {kind::kArrayOfArrays, kInt, {2, 2}},    // 3: of arrays of arrays
             {kind::kInterval, kInt},                 // 4
             {kind::kIntervalArray, kInt, {4}},       // 5
             {kind::kInteger, kInt},                  // 6
             {kind::kArray, kInt, {6}},               // 7
             {kind::kCompactArray, kInt, {}, {}, compactStructure({{0, 1}, {2, 0}})},  // 8
             {kind::kArrayOfArrays, kInt},            // 9: no child
             {kind::kIntervalArray, kInt},            // 10: no child
             {kind::kArrayOfArrays, kInt, {7}},       // 11: of a value array
             {kind::kArrayOfArrays, kInt, {3}}});     // 12: four levels
  const std::uint32_t expected[] = {1, 1, 2, 3, 1, 2, 0, 1, 1, 1, 1, 2, 4};
  for (NodeIndex i = 0; i < c.kernel.nbNodes; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dimensionOf(c.dag, i), expected[i]);
  }
}

// The arrays of a kernel model taken from the preprocessor's graph read
// the constants, domains and runs the graph gave them.
TEST(NodeArraysTest, ArraysOfAKernelTakenFromTheGraphReadWhatTheGraphHeld) {
  PDag graph;
  const PNode constants = graph.addNode(kind::kConstArray, subvalue::kInt);
  const std::vector<double> values = {3, 5, 7};
  constants.appendCoefficients(values);
  constants.setBounds({3, 7});
  const PNode contains = graph.addNode(kind::kContains, subvalue::kBool);
  const std::uint32_t operand = constants.index;
  contains.appendOperands({&operand, 1});
  const PNode integers = graph.addNode(kind::kCompactArray, subvalue::kInt);
  auto& integerRuns = dynamic_cast<CompactArrayDataSet<std::int64_t>&>(*integers.dataSet()).array;
  integerRuns.appendStep(3, 4);
  integerRuns.appendStep(2, 4);
  integerRuns.appendStep(4, 1000000);
  const PNode floats = graph.addNode(kind::kCompactArray, subvalue::kFloat);
  dynamic_cast<CompactArrayDataSet<double>&>(*floats.dataSet()).array.appendStep(2, 0.5);
  const KernelDag kernel(takeKernelColumns(graph, 8));
  Dag dag(kernel);
  for (NodeIndex i = 0; i < kernel.nbNodes; ++i) {
    if (!hasArrayHandler(kernel.kind[i])) continue;
    createNode(dag, i).checkChildren(dag, i);
    dag.handler(i).init(dag, i);
  }

  const CollectionData<double>& array = *collectionDataOf<double>(dag, constants.index);
  ASSERT_NE(array.constArrayFields().domain, nullptr);
  EXPECT_TRUE(array.constArrayFields().domain->usesBitset());
  EXPECT_EQ(array.size(), 3);
  EXPECT_TRUE(array.contains(5));
  EXPECT_FALSE(array.contains(4));
  EXPECT_EQ(array.positionOf(7), 2);
  EXPECT_EQ(committedPositionOf(array, 7), 2);
  EXPECT_EQ(listDataValueAt(array, 1), 5);

  const CollectionData<double>& runs = *collectionDataOf<double>(dag, integers.index);
  EXPECT_TRUE(runs.compactArrayFields().integerValued);
  EXPECT_EQ(runs.size(), 9);
  const double expected[] = {4, 4, 4, 4, 4, 1000000, 1000000, 1000000, 1000000};
  for (std::int64_t p = 0; p < 9; ++p) EXPECT_EQ(listDataValueAt(runs, p), expected[p]) << p;
  EXPECT_EQ(committedPositionOf(runs, 1000000), 5);
  EXPECT_EQ(committedPositionOf(runs, 1000001), -1);
  EXPECT_FALSE(runs.contains(1000001));

  const CollectionData<double>& halves = *collectionDataOf<double>(dag, floats.index);
  EXPECT_FALSE(halves.compactArrayFields().integerValued);
  EXPECT_EQ(halves.size(), 2);
  EXPECT_EQ(halves.valueAt(1), 0.5);
}

// An "array" of three integer decisions, their sum maximised.
KernelDag valueArrayModel() {
  return testing_engine::buildKernel({{kind::kInteger, kInt, 0, 9},
                                      {kind::kInteger, kInt, 0, 9},
                                      {kind::kInteger, kInt, 0, 9},
                                      {kind::kArray, kInt, 0, 0, {0, 1, 2}},
                                      {kind::kSum, kInt, 0, 27, {0, 1, 2}}},
                                     {{4, 1}}, 1);
}

TEST(NodeArraysTest, AValueArrayShowsAChangedChildAtOnceAndKeepsItsPositionUntilTheMoveEnds) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const KernelDag kernel = valueArrayModel();
    Dag dag(kernel, nullptr, DagSettings{});
    const auto& array = dynamic_cast<const NodeValueArray&>(dag.handler(3));
    const CollectionData<double>& view = array.view();
    ASSERT_EQ(view.representation(), CollectionRepresentation::PointerArray);
    const PointerArrayFields& fields = view.pointerArrayFields();
    ASSERT_EQ(fields.count, 3);
    EXPECT_EQ(fields.modified, &array.modifiedPositions());
    EXPECT_TRUE(array.modifiedPositions().empty());

    ASSERT_TRUE(dag.setScalarValue(1, 6));
    // Visible before any evaluation: the view reads the child's cells.
    EXPECT_EQ(view.valueAt(1), 6);
    EXPECT_EQ(listDataValueAt(view, 1), 0);
    ASSERT_TRUE(dag.evaluateUpToLevel({1, false}));
    EXPECT_EQ(view.valueAt(1), 6);
    EXPECT_EQ(view.valueAt(0), 0);
    EXPECT_EQ(listDataValueAt(view, 1), 0);
    EXPECT_EQ(array.modifiedPositions(), ModifiedPositions({1}));

    if (commit) {
      dag.commit();
    } else {
      dag.rollback();
    }
    const double after = commit ? 6 : 0;
    EXPECT_TRUE(array.modifiedPositions().empty());
    EXPECT_EQ(view.valueAt(1), after);
    EXPECT_EQ(listDataValueAt(view, 1), after);
    EXPECT_TRUE(std::isnan(listDataValueAt(view, 3)));
    EXPECT_EQ(dimensionOf(dag, 3), 1u);
  }
}

// Records which operation a handler's accept reached.
class RecordingVisitor final : public NodeVisitor {
public:
  void visit(NodeCompactArray&, NodeIndex) override { seen = "compact"; }
  void visit(NodeConstArray<double>&, NodeIndex) override { seen = "const double"; }
  void visit(NodeValueArray&, NodeIndex) override { seen = "value"; }
  void visit(NodeConstArray<NodeId>&, NodeIndex) override { seen = "const node ids"; }
  void visit(NodeFunArg&, NodeIndex) override { seen = "fun_arg"; }
  void visit(NodeConstant&, NodeIndex) override { seen = "constant"; }
  void visit(NodeValueVariable&, NodeIndex) override { seen = "variable"; }
  void visit(NodeBooleanVar&, NodeIndex) override { seen = "boolean"; }

  std::string seen;
};

template <class Handler>
bool isA(const Node& node) {
  return dynamic_cast<const Handler*>(&node) != nullptr;
}

TEST(NodeArraysTest, TheFactoryBuildsEachArrayHandlerAndItsVisitorOperation) {
  Context c({{kind::kConstArray, kInt, {}, {1}},
             {kind::kInterval, kInt},
             {kind::kIntervalArray, kInt, {1}},
             {kind::kArrayOfArrays, kInt, {0}},
             {kind::kInteger, kInt},
             {kind::kArray, kInt, {4}},
             {kind::kCompactArray, kInt, {}, {}, compactStructure({{0, 1}, {2, 0}})}});
  struct Case {
    NodeIndex node;
    bool (*isHandler)(const Node&);
    const char* visited;
  };
  const Case cases[] = {
      {0, isA<NodeConstArray<double>>, "const double"},
      {2, isA<NodeConstArray<NodeId>>, "const node ids"},
      {3, isA<NodeArrayOfArrays>, "const node ids"},
      {5, isA<NodeValueArray>, "value"},
      {6, isA<NodeCompactArray>, "compact"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.visited);
    EXPECT_TRUE(k.isHandler(c.dag.handler(k.node)));
    EXPECT_TRUE(hasArrayHandler(c.kernel.kind[k.node]));
    EXPECT_FALSE(hasNodeHandler(c.kernel.kind[k.node]));
    RecordingVisitor visitor;
    c.dag.handler(k.node).accept(visitor, k.node);
    EXPECT_EQ(visitor.seen, k.visited);
  }
  EXPECT_FALSE(isA<NodeArrayOfArrays>(c.dag.handler(2)));
  EXPECT_FALSE(hasArrayHandler(kind::kInteger));
}

}  // namespace node_arrays_test
}  // namespace vorlan
