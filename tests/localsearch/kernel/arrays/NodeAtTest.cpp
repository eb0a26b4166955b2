/*
 * Checks at nodes one aspect at a time on small hand-written models: the messages of the child
 * checks, the variant the factory picks, the values read, and which child the decision finders
 * ask. A model is a list of rows where a row's position is its node index, so child lists such as
 * {0, 1} point at earlier rows and the at nodes come last. Operands whose real handlers are not
 * wanted are replaced by probes, which set up a fixed view in init or log the finder call they
 * receive. Inserting a row therefore shifts the indices used by child lists, placers and
 * assertions.
 */
#include "localsearch/kernel/arrays/NodeAt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/AtModel.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/ProbeChild.h"
#include "localsearch/moves/targeting/ConstArrayShapes.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_at_test {

using testing_at::BareContext;
using testing_at::kFloat;
using testing_at::kInt;
using testing_at::Row;

// Stands both for an undefined index given to a node and for the expected result of an undefined
// read; comparisons test it with isnan, as NaN never equals itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A collection of one level whose view is a fixed array of numbers (or
// none), standing for the operands whose handlers are built elsewhere.
class NumberArrayProbe final : public NodeIndexable<double> {
public:
  explicit NumberArrayProbe(std::vector<double> values, bool undefined = false)
      : values_(std::move(values)), undefined_(undefined) {}
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  // The view is built from the address of vector_, so the numbers live in the handler itself and
  // vector_ is filled before the view is made.
  void init(Dag&, NodeIndex) override {
    vector_.values = values_;
    vector_.undefined = undefined_;
    view_.copyFrom(CollectionData<double>::ofVector({&vector_}));
  }
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 1; }

private:
  std::vector<double> values_;
  bool undefined_;
  UndefinableVector<double> vector_;
};

// A two-level collection whose designated collection is undefined: an
// alias with no target.
class UndefinedNodesProbe final : public NodeIndexable<NodeId> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override { view_.copyFrom(CollectionData<NodeId>::ofAlias({&target_, &target_, 0, false})); }
  // Two levels, so that an at with two indices over this probe passes the dimension check even
  // though there is no collection to read.
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 2; }

private:
  const CollectionDataBase* target_ = nullptr;
};

// An array of vectors, as an array_fun_array shows its value.
class VectorArrayProbe final : public NodeIndexable<UndefinableVector<double>> {
public:
  explicit VectorArrayProbe(std::vector<UndefinableVector<double>> vectors) { array_.values = std::move(vectors); }
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {
    view_.copyFrom(CollectionData<UndefinableVector<double>>::ofVector({&array_}));
  }
  // Two levels: the first index picks a vector, the second an element in it.
  std::uint32_t dimension(const Dag&, NodeIndex) const override { return 2; }

private:
  UndefinableVector<UndefinableVector<double>> array_;
};

template <class Handler>
BareContext::Placer placeAt(NodeIndex at) {
  return [at](Dag& dag, NodeIndex node) {
    if (node != at) return false;
    dag.emplaceHandler<Handler>(node);
    return true;
  };
}

// ---- Child checks

struct CheckCase {
  // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
  // digits or underscores.
  const char* label;
  std::vector<Row> rows;  // the at node last
  int variant;            // -1: the factory's choice
  std::string ending;     // after the at node's description
  std::string opening;    // before it
};

// Each case breaks one requirement of an at node. Where the factory would not choose the variant
// whose check is wanted, the case names it: the same at over a set is refused with three different
// messages by variants 1, 2 and 3.
std::vector<CheckCase> checkCases() {
  const Row five{kind::kConstArray, kInt, 0, 10, {}, {1, 2, 3, 4, 5}};
  const Row index{kind::kInteger, kInt, 0, 10};
  const Row row2{kind::kConstArray, kInt, 0, 10, {}, {7}};
  return {
      {"oneChild", {five, {kind::kAt, kInt, 0, 10, {0}}}, -1, " must have at least two children.", "Node "},
      {"wrongDimension",
       {five, row2, {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}}, index, {kind::kAt, kInt, 0, 10, {2, 3}}},
       -1,
       " has a wrong dimension.",
       "Node "},
      {"floatIndex",
       {five, {kind::kFloat, kFloat, 0, 10}, {kind::kAt, kInt, 0, 10, {0, 1}}},
       -1,
       " must be an integer.",
       "Child #2 of "},
      {"secondIndexFloat",
       {five, row2, {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}}, index, {kind::kFloat, kFloat, 0, 10},
        {kind::kAt, kInt, 0, 10, {2, 3, 4}}},
       -1,
       " must be an integer.",
       "Child #3 of "},
      {"singleIndexOverASet",
       {{kind::kSet, kInt}, index, {kind::kAt, kInt, 0, 10, {0, 1}}},
       2,
       " must be 1D indexable.",
       "Child #0 of "},
      {"plainOverASet",
       {{kind::kSet, kInt}, index, {kind::kAt, kInt, 0, 10, {0, 1}}},
       1,
       " must be an array with only value and const arrays.",
       "Child #0 of "},
      {"generalOverASet",
       {{kind::kSet, kInt}, index, {kind::kAt, kInt, 0, 10, {0, 1}}},
       3,
       " must be indexable.",
       "Child #0 of "},
      {"vectorsOverAConstArray",
       {five, row2, {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}}, index, index, {kind::kAt, kInt, 0, 10, {2, 3, 4}}},
       4,
       " must be a fun array of arrays",
       "Child #0 of "},
  };
}

// One test per entry of checkCases, so a failing message is reported under its label.
class AtChecksTest : public ::testing::TestWithParam<CheckCase> {};

// Builds the operands, installs the at node with the wanted variant, then calls checkChildren
// directly. The model is never initialized or evaluated, so the rows only have to be complete
// enough for the check.
TEST_P(AtChecksTest, RefusesWithItsMessage) {
  const CheckCase& c = GetParam();
  const NodeIndex at = static_cast<NodeIndex>(c.rows.size() - 1);
  auto kernel = testing_at::kernelOf(c.rows);
  Dag dag(*kernel);
  // Stops before the last node: the at gets its handler below, where the case may force a variant.
  for (NodeIndex i = 0; i + 1 < kernel->nbNodes; ++i) {
    if (kernel->kind[i] == kind::kSet) {
      // A set is given a probe with a view of numbers, which is what the forced variants are
      // expected to reject; its contents do not matter.
      dag.emplaceHandler<NumberArrayProbe>(i, std::vector<double>{});
    } else {
      createNode(dag, i);
    }
  }
  // Variants are template arguments, so the run-time number has to be mapped to a type by hand; -1
  // falls to the default and goes through the factory.
  switch (c.variant) {
    case 1: dag.emplaceHandler<NodeAt<1>>(at); break;
    case 2: dag.emplaceHandler<NodeAt<2>>(at); break;
    case 3: dag.emplaceHandler<NodeAt<3>>(at); break;
    case 4: dag.emplaceHandler<NodeAt<4>>(at); break;
    default: createNode(dag, at);
  }
  try {
    dag.handler(at).checkChildren(dag, at);
    FAIL() << "no error";
  } catch (const KernelError& e) {
    // The whole text is compared. For floatIndex it is "Child #2 of ", the description of the at
    // node, then " must be an integer."
    EXPECT_EQ(std::string(e.what()), c.opening + kernel->describeNode(at) + c.ending);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AtChecksTest, ::testing::ValuesIn(checkCases()),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.label); });

// ---- Variants chosen by the factory

TEST(NodeAtTest, TheFactoryPicksTheVariantFromTheIndexedOperand) {
  // Only the choice of variant is asked for and no handler is created, so operands such as the
  // sort can stay without children.
  const std::vector<Row> rows = {
      {kind::kList, kInt, 0, 0, {}, {}, testing_at::listDomain(0, 4)},  // 0
      {kind::kConstArray, kInt, 0, 10, {}, {1, 2}},                    // 1
      {kind::kInteger, kInt, 0, 3},                                    // 2
      {kind::kArray, kInt, 0, 10, {2}},                                // 3
      {kind::kSort, kInt, 0, 10},                                      // 4
      {kind::kArrayOfArrays, kInt, 0, 10, {1, 3}},                     // 5 plain
      {kind::kArrayOfArrays, kInt, 0, 10, {4}},                        // 6 not plain
      {kind::kAtScalarArray, kInt, 0, 10},                             // 7
      {kind::kArrayFunArray, kInt, 0, 10},                             // 8
  };
  // Pairs of operand node and variant. Nodes 5 and 6 are both arrays of arrays: 5 holds a constant
  // array and an array of decisions and gets 1, while 6 holds a sort and gets 3.
  const std::vector<std::pair<NodeIndex, int>> expected = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {5, 1},
                                                           {6, 3}, {7, 3}, {8, 4}};
  for (const auto& [operand, variant] : expected) {
    // An at node over the operand.
    std::vector<Row> withAt = rows;
    // One index is used whatever the operand's dimension; the choice does not depend on passing
    // the dimension check.
    withAt.push_back({kind::kAt, kInt, 0, 10, {operand, 2}});
    auto k = testing_at::kernelOf(withAt);
    EXPECT_EQ(atVariantFor(*k, k->nbNodes - 1), variant) << "operand " << operand;
  }
}

// ---- Values

struct ValueCase {
  double index;
  double expected;
};

// at(a, i) over five elements held by a constant array, a compact array
// and an array of decisions.
TEST(NodeAtTest, AnIndexOutsideOrUndefinedGivesNaNAndTheLastIndexTheLastElement) {
  // The undefined reads come first and the valid ones after, so the node also has to recover from
  // NaN on the same context.
  const std::vector<ValueCase> cases = {{5, kNaN}, {-1, kNaN}, {kNaN, kNaN}, {4, 50}, {0, 10}, {2, 30}};
  // The same five numbers in three storages. The compact one ends with a run starting at 5, the
  // length, and the decisions have equal bounds, so each can only hold its number.
  const std::vector<std::vector<Row>> arrays = {
      {{kind::kConstArray, kInt, 0, 50, {}, {10, 20, 30, 40, 50}}},
      {{kind::kCompactArray, kInt, 0, 50, {}, {}, testing_at::compactRuns({{0, 10}, {1, 20}, {2, 30}, {3, 40}, {4, 50}, {5, 0}})}},
      {{kind::kInteger, kInt, 10, 10}, {kind::kInteger, kInt, 20, 20}, {kind::kInteger, kInt, 30, 30},
       {kind::kInteger, kInt, 40, 40}, {kind::kInteger, kInt, 50, 50}, {kind::kArray, kInt, 0, 50, {0, 1, 2, 3, 4}}},
  };
  for (const std::vector<Row>& array : arrays) {
    std::vector<Row> rows = array;
    // The array is the last row of its group, with the index and the at right after it: nodes 0, 1
    // and 2 for the constant array, but 5, 6 and 7 for the decisions.
    const auto a = static_cast<NodeIndex>(rows.size() - 1);
    rows.push_back({kind::kInteger, kInt, -5, 10});
    rows.push_back({kind::kAt, kInt, 0, 50, {a, a + 1}});
    BareContext c(rows);
    const NodeIndex at = a + 2;
    EXPECT_EQ(atVariantFor(*c.kernel, at), 1);
    for (const ValueCase& v : cases) {
      c.set(a + 1, v.index);
      const double got = c.dag.value(at);
      if (std::isnan(v.expected)) {
        EXPECT_TRUE(std::isnan(got)) << "kind " << int(rows[a].kind) << " index " << v.index << " gave " << got;
      } else {
        EXPECT_EQ(got, v.expected) << "kind " << int(rows[a].kind) << " index " << v.index;
      }
    }
  }
}

// Runs the real commit engine on a list whose length changes, so the valid range of the index is
// not fixed by the model.
TEST(NodeAtTest, AnAtOverAnEmptyListIsNaNAndOverAListItsElement) {
  const std::vector<Row> rows = {
      {kind::kList, kInt, 0, 0, {}, {}, testing_at::listDomain(0, 5)},
      {kind::kInteger, kInt, -2, 6},
      {kind::kAt, kInt, 0, 10, {0, 1}},
  };
  auto kernel = testing_at::kernelOf(rows, 2);
  Dag dag(*kernel);
  for (NodeIndex i = 0; i < kernel->nbNodes; ++i) createNode(dag, i);
  dag.commitEngine().initialize(dag);
  // The list starts empty, so even position 0 is outside.
  for (const double i : {-1.0, 0.0, 1.0, 5.0}) {
    dag.setScalarValue(1, i);
    dag.commit();
    EXPECT_TRUE(std::isnan(dag.value(2))) << i;
  }
  // The list gets its three places first, then the values 3, 2, 1. Position 1 then reads 2, and
  // position 3 is one past the end.
  dag.truncateList(0, 3);
  for (std::uint32_t p = 0; p < 3; ++p) dag.setListElement(0, p, static_cast<double>(3 - p));
  dag.setScalarValue(1, 1);
  dag.commit();
  EXPECT_EQ(dag.value(2), 2);
  dag.setScalarValue(1, 3);
  dag.commit();
  EXPECT_TRUE(std::isnan(dag.value(2)));
}

// at(A, i, j) over rows [1, 2, 3] and [4].
TEST(NodeAtTest, RowsOfDifferentLengthsGiveNaNPastTheRowOfTheFirstIndex) {
  // The rows differ in length on purpose of the case {1, 1}: column 1 exists in the first row but
  // not in the second, so the bound must come from the selected row.
  const std::vector<Row> rows = {
      {kind::kConstArray, kInt, 0, 10, {}, {1, 2, 3}},
      {kind::kConstArray, kInt, 0, 10, {}, {4}},
      {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}},
      {kind::kInteger, kInt, -3, 3},
      {kind::kInteger, kInt, -3, 3},
      {kind::kAt, kInt, 0, 10, {2, 3, 4}},
  };
  BareContext c(rows);
  // Each entry is the two indices and the expected value. A NaN in either index is enough to make
  // the result NaN.
  const std::vector<std::pair<std::pair<double, double>, double>> cases = {
      {{0, 2}, 3}, {{1, 0}, 4}, {{1, 1}, kNaN}, {{2, 0}, kNaN}, {{-1, 0}, kNaN}, {{kNaN, 0}, kNaN}, {{0, kNaN}, kNaN}};
  for (const auto& [ij, expected] : cases) {
    c.set(3, ij.first);
    c.set(4, ij.second);
    const double got = c.dag.value(5);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << ij.first << ", " << ij.second;
    } else {
      EXPECT_EQ(got, expected) << ij.first << ", " << ij.second;
    }
  }
}

// The general walk: an array of arrays over a collection that is no plain
// array, and an at-array whose designated collection is undefined.
TEST(NodeAtTest, TheGeneralWalkReadsTheDesignatedViewsAndAnUndefinedOneGivesNaN) {
  const std::vector<Row> rows = {
      {kind::kSort, kInt, 0, 10},                      // 0: [7, 8, 9]
      {kind::kConstArray, kInt, 0, 10, {}, {1, 2}},    // 1
      {kind::kArrayOfArrays, kInt, 0, 10, {0, 1}},     // 2, not plain
      {kind::kAtScalarArray, kInt, 0, 10},             // 3: undefined designated
      {kind::kInteger, kInt, -3, 3},                   // 4
      {kind::kInteger, kInt, -3, 3},                   // 5
      {kind::kAt, kInt, 0, 10, {2, 4, 5}},             // 6
      {kind::kAt, kInt, 0, 10, {3, 4, 5}},             // 7
      {kind::kAt, kInt, 0, 10, {0, 5}},                // 8
  };
  // Returns true for the nodes it has given a probe; the others, including the at nodes under
  // test, are left to the ordinary construction.
  BareContext c(rows, [](Dag& dag, NodeIndex node) {
    if (node == 0) dag.emplaceHandler<NumberArrayProbe>(node, std::vector<double>{7, 8, 9});
    if (node == 3) dag.emplaceHandler<UndefinedNodesProbe>(node);
    return node == 0 || node == 3;
  });
  EXPECT_EQ(atVariantFor(*c.kernel, 6), 3);
  EXPECT_EQ(atVariantFor(*c.kernel, 7), 3);
  EXPECT_EQ(atVariantFor(*c.kernel, 8), 2);
  // Passes when nothing is thrown: the probes have to satisfy the same child checks as real
  // operands.
  for (NodeIndex at : {6u, 7u, 8u}) c.dag.handler(at).checkChildren(c.dag, at);
  // Expected values for node 6, then node 8, which reads only the second index. For {1, 2}, node 6
  // selects [1, 2], which has no position 2, while node 8 reads 9 from [7, 8, 9]. Node 7 is NaN
  // throughout.
  const std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> cases = {
      {{0, 2}, {9, 9}}, {{1, 1}, {2, 8}}, {{1, 2}, {kNaN, 9}}, {{2, 0}, {kNaN, 7}}, {{0, 3}, {kNaN, kNaN}},
      {{kNaN, 0}, {kNaN, 7}}, {{0, -1}, {kNaN, kNaN}}};
  for (const auto& [ij, expected] : cases) {
    c.set(4, ij.first);
    c.set(5, ij.second);
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_TRUE(same(c.dag.value(6), expected.first)) << ij.first << ", " << ij.second << ": " << c.dag.value(6);
    EXPECT_TRUE(std::isnan(c.dag.value(7))) << ij.first << ", " << ij.second;
    EXPECT_TRUE(same(c.dag.value(8), expected.second)) << ij.second << ": " << c.dag.value(8);
  }
}

TEST(NodeAtTest, AnArrayOfVectorsReadsTheVectorThenItsElement) {
  const std::vector<Row> rows = {
      {kind::kArrayFunArray, kInt, 0, 10},
      {kind::kInteger, kInt, -3, 3},
      {kind::kInteger, kInt, -3, 3},
      {kind::kAt, kInt, 0, 10, {0, 1, 2}},
  };
  BareContext c(rows, [](Dag& dag, NodeIndex node) {
    if (node != 0) return false;
    // The third vector is flagged undefined although it holds 5 and 6, so {2, 0} must give NaN:
    // the flag has to be looked at before the elements.
    dag.emplaceHandler<VectorArrayProbe>(
        node, std::vector<UndefinableVector<double>>{{{1, 2}, false}, {{3}, false}, {{5, 6}, true}});
    return true;
  });
  ASSERT_EQ(atVariantFor(*c.kernel, 3), 4);
  c.dag.handler(3).checkChildren(c.dag, 3);
  // Covers a short vector with {1, 1}, the undefined vector with {2, 0}, and a first index outside
  // the array with 3 and -1.
  const std::vector<std::pair<std::pair<double, double>, double>> cases = {
      {{0, 1}, 2}, {{1, 0}, 3}, {{1, 1}, kNaN}, {{2, 0}, kNaN}, {{3, 0}, kNaN}, {{-1, 0}, kNaN}, {{kNaN, 0}, kNaN}};
  for (const auto& [ij, expected] : cases) {
    c.set(1, ij.first);
    c.set(2, ij.second);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(c.dag.value(3))) << ij.first << ", " << ij.second;
    } else {
      EXPECT_EQ(c.dag.value(3), expected) << ij.first << ", " << ij.second;
    }
  }
}

// ---- Decision finders

// A constant array and an index whose handler records which finder it was
// asked; the model's shapes are worked out as the move framework does.
struct FinderModel {
  // The constants must not be empty, because the index's upper bound is computed from size() - 1,
  // which is unsigned and would wrap.
  explicit FinderModel(std::vector<double> constants, double index) {
    const std::vector<Row> rows = {
        {kind::kConstArray, kInt, -100, 100, {}, constants},
        {kind::kInteger, kInt, 0, static_cast<double>(constants.size() - 1)},
        {kind::kAt, kInt, -100, 100, {0, 1}},
    };
    kernel = testing_at::kernelOf(rows);
    shapes = std::make_unique<ConstArrayShapes>(*kernel);
    dag = std::make_unique<Dag>(*kernel);
    createNode(*dag, 0);
    dag->emplaceHandler<test::ProbeChild>(1, log);
    createNode(*dag, 2);
    // No move is run here, so the index is written straight into both halves of its value pair.
    // This comes before the init loop, which goes from children to parent.
    dag->values(1) = ValuePair{index, index};
    for (NodeIndex i = 0; i < 3; ++i) dag->handler(i).init(*dag, i);
  }
  // Runs one finder on the at node and returns what the probe logged, such as "inc 1" when node 1
  // was asked to increase. An empty string means that the index was not asked at all.
  std::string ask(test::Finder finder, std::uint32_t seed = 7) {
    log.clear();
    NodeIndex decision = 0;
    std::uint32_t state = seed;
    if (finder == test::Finder::Increasing) dag->findIncreasingDecision(2, decision, state);
    if (finder == test::Finder::Decreasing) dag->findDecreasingDecision(2, decision, state);
    if (finder == test::Finder::Changing) dag->findChangingDecision(2, decision, state);
    return log;
  }

  // Declared before dag and so destroyed after it: the probe handler inside the dag writes to this
  // string.
  std::string log;
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<ConstArrayShapes> shapes;
  std::unique_ptr<Dag> dag;
};

// The log expected when the finder is asked at the given index of the constants.
struct ShapeFinderCase {
  std::vector<double> constants;
  double index;
  test::Finder finder;
  std::string expected;
};

// The direction asked of the index follows the slope, not the name of the finder. In 5, 4, 1, 1 a
// larger value lies to the left, so Increasing gives "dec 1". On a peak or valley the side of the
// index decides; at the extremum itself, or with no slope to follow, the index is just asked to
// change.
TEST(NodeAtTest, TheIndexOfAConstantArrayMovesAlongItsShape) {
  const std::vector<ShapeFinderCase> cases = {
      {{1, 2, 2, 5}, 1, test::Finder::Increasing, "inc 1"},
      {{1, 2, 2, 5}, 1, test::Finder::Decreasing, "dec 1"},
      {{5, 4, 1, 1}, 1, test::Finder::Increasing, "dec 1"},
      {{5, 4, 1, 1}, 1, test::Finder::Decreasing, "inc 1"},
      {{0, 1, 2, 9, 4, 3, 2}, 5, test::Finder::Increasing, "dec 1"},  // peak at 3
      {{0, 1, 2, 9, 4, 3, 2}, 1, test::Finder::Increasing, "inc 1"},
      {{0, 1, 2, 9, 4, 3, 2}, 3, test::Finder::Increasing, "chg 1"},
      {{0, 1, 2, 9, 4, 3, 2}, 5, test::Finder::Decreasing, "chg 1"},  // no valley
      {{9, 3, 1, 4, 8}, 0, test::Finder::Decreasing, "inc 1"},        // valley at 2
      {{9, 3, 1, 4, 8}, 4, test::Finder::Decreasing, "dec 1"},
      {{9, 3, 1, 4, 8}, 2, test::Finder::Decreasing, "chg 1"},
      {{3, 3, 3}, 1, test::Finder::Increasing, "chg 1"},
      {{1, 2, 3}, 1, test::Finder::Changing, "chg 1"},
  };
  for (const ShapeFinderCase& c : cases) {
    FinderModel m(c.constants, c.index);
    EXPECT_EQ(m.ask(c.finder), c.expected) << "index " << c.index << " of " << c.constants.size();
  }
}

TEST(NodeAtTest, WithoutShapesTheIndexIsAskedToChange) {
  FinderModel m({1, 2, 3}, 1);
  // Cleared after construction, so the array is still rising but nothing tells the finder so; it
  // must fall back to a plain change instead of failing.
  m.kernel->constArrayShapes = nullptr;
  EXPECT_EQ(m.ask(test::Finder::Increasing), "chg 1");
}

// at([x0, x1, x2], i) with x1 at its upper bound and selected.
TEST(NodeAtTest, AnElementAtItsUpperBoundIsNeverAskedToRise) {
  const std::vector<Row> rows = {
      {kind::kInteger, kInt, 0, 5},
      {kind::kInteger, kInt, 0, 5},
      {kind::kInteger, kInt, 0, 5},
      {kind::kArray, kInt, 0, 5, {0, 1, 2}},
      {kind::kInteger, kInt, 0, 2},
      {kind::kAt, kInt, 0, 5, {3, 4}},
  };
  std::string log;
  BareContext c(
      rows,
      [&log](Dag& dag, NodeIndex node) {
        // The array and the at keep their real handlers, while each decision gets a probe that
        // logs how it was asked.
        if (node == 3 || node == 5) return false;
        dag.emplaceHandler<test::ProbeChild>(node, log);
        return true;
      },
      {});
  // Element 1 is put at its bound of 5 and selected by the index, so the at is worth 5. The only
  // way up is then through the index, whereas going down can use either one.
  c.set(1, 5);
  c.set(4, 1);
  ASSERT_EQ(c.dag.value(5), 5);
  int viaIndex = 0;
  int viaElement = 0;
  for (std::uint32_t seed = 1; seed < 200; ++seed) {
    log.clear();
    NodeIndex decision = 0;
    // The product wraps at 32 bits, which scatters consecutive seeds; the odd multiplier keeps the
    // states distinct. The state is set again before the second finder, so both start alike.
    const std::uint32_t spread = seed * 2654435761u;
    std::uint32_t state = spread;
    ASSERT_TRUE(c.dag.findIncreasingDecision(5, decision, state));
    EXPECT_EQ(log, "chg 4") << seed;
    log.clear();
    state = spread;
    ASSERT_TRUE(c.dag.findDecreasingDecision(5, decision, state));
    if (log == "dec 1") ++viaElement;
    if (log == "chg 4") ++viaIndex;
  }
  EXPECT_GT(viaElement, 0);
  EXPECT_GT(viaIndex, 0);
  // One count for each seed from 1 to 199, so no other request was logged; the two checks above
  // show that both ways down are really taken.
  EXPECT_EQ(viaElement + viaIndex, 199);
}

// The at's own value is overwritten with NaN while its index and constants stay defined, so the
// finders must stop on the node's value before asking a child.
TEST(NodeAtTest, AnUndefinedAtFindsNothing) {
  FinderModel m({1, 2, 3}, 1);
  m.dag->values(2) = ValuePair{kNaN, kNaN};
  EXPECT_EQ(m.ask(test::Finder::Increasing), "");
  EXPECT_EQ(m.ask(test::Finder::Changing), "");
}

}  // namespace node_at_test
}  // namespace vorlan
