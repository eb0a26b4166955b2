// The translation of element reads through the driver: each shape of at
// and at_interval builds its engine expression (nothing lifted), the matrix
// shape stays within schedulingDetectionQuadraticMaxSize, reads at an index
// outside the table behave as the model says once translated, and the
// element tables of at nodes cover the index values from 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"
#include "scheduling/condenser/SCondenser.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SElementExprs.h"
#include "scheduling/expressions/integer/SElementVarExprs.h"
#include "scheduling/expressions/interval/SIntervalElementExpr.h"
#include "scheduling/expressions/interval/SIntervalOverlapExprs.h"
#include "scheduling/translation/SElementTables.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {
namespace stranslator_elements_test {

constexpr double kElementsInf = std::numeric_limits<double>::infinity();

// A graph, a condenser over it and a translator built while the graph is
// empty: the leaves get their engine variables from the test, every other
// node is translated by the driver.
struct ElementsHarness {
  PDag dag;
  SCondenser condenser;
  std::unique_ptr<SModel> slot = std::make_unique<SModel>();
  std::unique_ptr<SchedulingTranslator> translator;

  explicit ElementsHarness(std::int64_t quadraticMaxSize = 10) : condenser(dag, SCondenser::RunSettings{}) {
    STranslatorSettings settings;
    settings.quadraticMaxSize = quadraticMaxSize;
    translator = std::make_unique<SchedulingTranslator>(nullptr, condenser, slot, settings);
  }

  SModel& m() { return *slot; }
  SchedulingTranslator& t() { return *translator; }

  PNode node(NodeKind k, SubValueType s, double lo, double hi, const std::vector<PNode>& operands = {}) {
    const PNode n = dag.addNode(k, s);
    n.setFailable(false);
    n.setBounds(makeDoubleInterval(lo, hi));
    for (const PNode o : operands) n.addOperand(o);
    return n;
  }
  // An integer decision with its engine variable: enumerated or a range.
  PNode index(std::int64_t lo, std::int64_t hi, bool enumerated) {
    const PNode n = node(kind::kInteger, subvalue::kInt, static_cast<double>(lo), static_cast<double>(hi));
    SIntegerVar* v = enumerated ? static_cast<SIntegerVar*>(m().createEnumVar(false, lo, hi))
                                : static_cast<SIntegerVar*>(m().createIntegerVar(false, lo, hi));
    t().recordNodeObject(n, v);
    return n;
  }
  PNode floatVar(double lo, double hi) {
    const PNode n = node(kind::kFloat, subvalue::kFloat, lo, hi);
    t().recordNodeObject(n, m().createFloatVar(false, lo, hi));
    return n;
  }
  PNode interval(std::int64_t startMin, bool optional) {
    const PNode n = node(kind::kInterval, subvalue::kInt, 0, 1);
    t().recordNodeObject(n, m().createIntervalVar(optional, startMin, 100, 0, 200, 0, 50));
    return n;
  }
  PNode ints(const std::vector<double>& values) {
    const PNode n = node(kind::kConstArray, subvalue::kInt, -kElementsInf, kElementsInf);
    for (const double v : values) n.addCoefficient(v);
    return n;
  }
  PNode floats(const std::vector<double>& values) {
    const PNode n = node(kind::kConstArray, subvalue::kFloat, -kElementsInf, kElementsInf);
    for (const double v : values) n.addCoefficient(v);
    return n;
  }
  PNode compact(const std::vector<std::int64_t>& values) {
    const PNode n = node(kind::kCompactArray, subvalue::kInt, -kElementsInf, kElementsInf);
    static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet()).array = CompactArray<std::int64_t>::fromValues(values);
    return n;
  }
  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  PNode at(SubValueType s, const std::vector<PNode>& operands) { return node(kind::kAt, s, -kElementsInf, kElementsInf, operands); }

  // Translates the node through the driver; its engine object, or null.
  SObject* translate(PNode n) {
    const auto [object, ok] = t().translateNode(n);
    return ok ? object : nullptr;
  }
};

template <class T>
const T* definedBy(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  return dynamic_cast<const T*>(static_cast<SVar*>(object)->definingExpression());
}

}  // namespace stranslator_elements_test

using stranslator_elements_test::definedBy;
using stranslator_elements_test::ElementsHarness;
using stranslator_elements_test::kElementsInf;

// Each shape builds its expression class, required present, nothing lifted.
TEST(STranslatorElementsTest, EachShapeBuildsItsElementExpression) {
  enum Shape {
    IntArrayEnum, IntArrayRange, RowsEnum, RowsRange, Matrix, IntExprs, FloatArray, FloatRows, FloatExprs,
    IntervalArray
  };
  for (const Shape shape : {IntArrayEnum, IntArrayRange, RowsEnum, RowsRange, Matrix, IntExprs, FloatArray, FloatRows,
                            FloatExprs, IntervalArray}) {
    SCOPED_TRACE(static_cast<int>(shape));
    ElementsHarness h;
    const bool enumerated = shape != IntArrayRange && shape != RowsRange;
    const PNode x = h.index(0, 2, enumerated);
    PNode n;
    switch (shape) {
      case IntArrayEnum:
      case IntArrayRange:
        n = h.at(subvalue::kInt, {h.ints({4, 9, 2}), x});
        break;
      case RowsEnum:
      case RowsRange:
      case Matrix: {
        const PNode rows = h.node(kind::kArrayOfArrays, subvalue::kInt, -kElementsInf, kElementsInf,
                                  {h.ints({1, 2, 3}), h.ints({4, 9, 2}), h.ints({7, 7, 8})});
        n = h.at(subvalue::kInt, {rows, shape == Matrix ? h.index(0, 2, true) : h.constant(1), x});
        break;
      }
      case IntExprs:
        n = h.at(subvalue::kInt, {h.node(kind::kArray, subvalue::kInt, -kElementsInf, kElementsInf,
                                         {h.index(4, 4, false), h.index(5, 9, false), h.constant(2)}),
                                  x});
        break;
      case FloatArray:
        n = h.at(subvalue::kFloat, {h.floats({0.5, 1.5, 2.5}), x});
        break;
      case FloatRows: {
        const PNode rows =
            h.node(kind::kArrayOfArrays, subvalue::kFloat, -kElementsInf, kElementsInf, {h.floats({0.5}), h.floats({1.5, 2.5, 3.5})});
        n = h.at(subvalue::kFloat, {rows, h.constant(1), x});
        break;
      }
      case FloatExprs:
        n = h.at(subvalue::kFloat,
                 {h.node(kind::kArray, subvalue::kFloat, -kElementsInf, kElementsInf, {h.floatVar(0, 1), h.floatVar(2, 3), h.floatVar(4, 5)}),
                  x});
        break;
      case IntervalArray: {
        const PNode intervals = h.node(kind::kIntervalArray, subvalue::kInt, -kElementsInf, kElementsInf,
                                       {h.interval(0, false), h.interval(3, true), h.interval(6, false)});
        n = h.node(kind::kAtInterval, subvalue::kInt, 0, 1, {intervals, x});
        break;
      }
    }
    SObject* r = h.translate(n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(h.t().liftedCount, 0);
    switch (shape) {
      case IntArrayEnum:
      case RowsEnum:
        EXPECT_NE(definedBy<SAtCstIntegerArrayExpr>(r), nullptr);
        break;
      case IntArrayRange:
      case RowsRange:
        EXPECT_NE(definedBy<SIntegerAtCstFunctionExpr>(r), nullptr);
        break;
      case Matrix:
        EXPECT_NE(definedBy<SIntegerAtCstMatrixExpr>(r), nullptr);
        break;
      case IntExprs:
        EXPECT_NE(definedBy<SAtVarIntegerArrayExpr>(r), nullptr);
        break;
      case FloatArray:
      case FloatRows:
        EXPECT_NE(definedBy<SAtCstFloatArrayExpr>(r), nullptr);
        break;
      case FloatExprs:
        EXPECT_NE(definedBy<SAtVarFloatArrayExpr>(r), nullptr);
        break;
      case IntervalArray:
        EXPECT_NE(definedBy<SIntervalAtVarExpr>(r), nullptr);
        break;
    }
    if (shape == IntervalArray) continue;
    auto* v = static_cast<SVar*>(r);
    if (v->type() == SVarType::Integer) {
      auto* result = static_cast<SIntegerVar*>(v);
      EXPECT_TRUE(result->isPresent());
      h.m().close();
      ASSERT_EQ(h.m().conflict, nullptr);
      // The rows read at index 1 are {4, 9, 2} in every integer shape but
      // the matrix (whose row index is free) and the expressions.
      if (shape != Matrix && shape != IntExprs) {
        EXPECT_EQ(result->getMin(), 2);
        EXPECT_EQ(result->getMax(), 9);
      }
    } else {
      auto* result = static_cast<SFloatVar*>(v);
      EXPECT_TRUE(result->isPresent());
    }
  }
}

// A compact array is the engine step function of its values; read at an
// enumerated index through its values as an array, at a range index through
// the function, and empty it has no function and reads as absent.
TEST(STranslatorElementsTest, CompactArraysAreReadAsTheirStepFunction) {
  for (const bool enumerated : {true, false}) {
    SCOPED_TRACE(enumerated ? "enumerated index" : "range index");
    ElementsHarness h;
    const PNode table = h.compact({5, 5, 5, 2, 2, 8});
    const PNode i = h.index(0, 5, enumerated);
    auto* r = dynamic_cast<SIntegerVar*>(h.translate(h.at(subvalue::kInt, {table, i})));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(h.t().liftedCount, 0);
    EXPECT_NE(h.t().constantFunctionOf(table), nullptr);
    if (enumerated) {
      EXPECT_NE(definedBy<SAtCstIntegerArrayExpr>(r), nullptr);
    } else {
      EXPECT_NE(definedBy<SIntegerAtCstFunctionExpr>(r), nullptr);
    }
    h.m().close();
    ASSERT_EQ(h.m().conflict, nullptr);
    EXPECT_EQ(r->getMin(), 2);
    EXPECT_EQ(r->getMax(), 8);
    static_cast<SIntegerVar*>(h.t().engineObjectOf(i))->setRange(3, 4);
    h.m().propagate();
    ASSERT_EQ(h.m().conflict, nullptr);
    EXPECT_EQ(r->getMin(), 2);
    EXPECT_EQ(r->getMax(), 2);
  }
  ElementsHarness h;
  EXPECT_FALSE(h.t().buildNode(h.compact({})));
}

// The interval designated by fixed indexes is that interval's own engine
// variable; a fixed index beyond the array leaves the node untranslated.
TEST(STranslatorElementsTest, IntervalReadAtFixedIndexesIsTheIntervalItself) {
  ElementsHarness h;
  const PNode a = h.interval(0, false);
  const PNode b = h.interval(3, true);
  const PNode intervals = h.node(kind::kIntervalArray, subvalue::kInt, -kElementsInf, kElementsInf, {a, b});
  const PNode second = h.node(kind::kAtInterval, subvalue::kInt, 0, 1, {intervals, h.constant(1)});
  EXPECT_EQ(h.translate(second), h.t().engineObjectOf(b));
  const PNode beyond = h.node(kind::kAtInterval, subvalue::kInt, 0, 1, {intervals, h.constant(2)});
  EXPECT_FALSE(h.t().scheduleOperands(beyond));
  EXPECT_FALSE(h.t().buildNode(beyond));
}

// A read at a fixed index outside a constant array is the absent integer,
// not a failure of the translation.
TEST(STranslatorElementsTest, FixedIndexOutsideTheArrayGivesTheAbsentInteger) {
  ElementsHarness h;
  const PNode n = h.at(subvalue::kInt, {h.ints({4, 9, 2}), h.constant(3)});
  SObject* r = h.translate(n);
  EXPECT_EQ(r, h.m().absentInteger);
  EXPECT_EQ(h.t().liftedCount, 0);
}

// The matrix shape is refused beyond schedulingDetectionQuadraticMaxSize
// rows or columns, and when an index reaches past the table: the node is
// not translated (it is lifted here) and no element expression is built in
// its place.
TEST(STranslatorElementsTest, MatrixBeyondTheQuadraticSizeIsNotTranslated) {
  struct Case {
    std::int64_t maxSize;
    std::int64_t rowMax;
    std::int64_t columnMax;
    bool translated;
  };
  // Rows and columns are the upper bounds plus one; the table has 4 x 4
  // entries, so an index beyond 3 meets an undefined entry.
  const std::vector<Case> cases{{3, 2, 2, true},  {3, 3, 1, false},  {3, 1, 3, false}, {4, 3, 1, true},
                                {0, 0, 0, false}, {10, 4, 1, false}, {10, 1, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("max size " + std::to_string(c.maxSize) + ", rows " + std::to_string(c.rowMax + 1) + ", columns " +
                 std::to_string(c.columnMax + 1));
    ElementsHarness h(c.maxSize);
    std::vector<PNode> rows;
    for (int r = 0; r < 4; ++r) rows.push_back(h.ints({1.0 + r, 2.0 + r, 3.0 + r, 4.0 + r}));
    const PNode table = h.node(kind::kArrayOfArrays, subvalue::kInt, -kElementsInf, kElementsInf, rows);
    const PNode i = h.index(0, c.rowMax, true);
    const PNode j = h.index(0, c.columnMax, false);
    const PNode n = h.at(subvalue::kInt, {table, i, j});
    SObject* r = h.translate(n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(h.t().liftedCount, c.translated ? 0 : 1);
    EXPECT_EQ(definedBy<SIntegerAtCstMatrixExpr>(r) != nullptr, c.translated);
    EXPECT_EQ(h.t().engineMatrices().size(), c.translated ? 1u : 0u);
    if (!c.translated) continue;
    auto* result = static_cast<SIntegerVar*>(r);
    h.m().close();
    ASSERT_EQ(h.m().conflict, nullptr);
    EXPECT_EQ(result->getMin(), 1);
    EXPECT_EQ(result->getMax(), 1 + c.rowMax + c.columnMax);
  }
}

// Reads through the matrix of the same entries share its engine matrix.
TEST(STranslatorElementsTest, EqualMatricesShareTheirEngineMatrix) {
  ElementsHarness h;
  auto read = [&](PNode i, PNode j) {
    const PNode table =
        h.node(kind::kArrayOfArrays, subvalue::kInt, -kElementsInf, kElementsInf, {h.ints({1, 5}), h.ints({2, 0})});
    return h.at(subvalue::kInt, {table, i, j});
  };
  const PNode i = h.index(0, 1, true);
  const PNode j = h.index(0, 1, true);
  SObject* a = h.translate(read(i, j));
  SObject* b = h.translate(read(j, i));
  ASSERT_NE(definedBy<SIntegerAtCstMatrixExpr>(a), nullptr);
  ASSERT_NE(definedBy<SIntegerAtCstMatrixExpr>(b), nullptr);
  EXPECT_EQ(h.t().engineMatrices().size(), 1u);
}

// An element over an empty array is absent at every index: required
// present, it is a conflict, whatever the kind of the index.
TEST(STranslatorElementsTest, ElementOverAnEmptyArrayConflicts) {
  for (const bool enumerated : {true, false}) {
    SCOPED_TRACE(enumerated ? "enumerated index" : "range index");
    ElementsHarness h;
    const PNode n = h.at(subvalue::kInt, {h.ints({}), h.index(0, 3, enumerated)});
    SObject* r = h.translate(n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(h.t().liftedCount, 0);
    h.m().close();
    EXPECT_NE(h.m().conflict, nullptr);
  }
}

// An index [-2, 5] over 4 entries: the required result leaves the index
// within the array, and each index value reads its entry.
TEST(STranslatorElementsTest, IndexBeyondTheArrayIsNarrowedByTheRequiredResult) {
  const std::vector<double> values{6, 3, 8, 5};
  for (const bool enumerated : {true, false}) {
    SCOPED_TRACE(enumerated ? "enumerated index" : "range index");
    for (std::int64_t k = -1; k <= 3; ++k) {
      SCOPED_TRACE("index fixed to " + std::to_string(k) + " (-1: open)");
      ElementsHarness h;
      const PNode i = h.index(-2, 5, enumerated);
      const PNode n = h.at(subvalue::kInt, {h.ints(values), i});
      auto* r = dynamic_cast<SIntegerVar*>(h.translate(n));
      ASSERT_NE(r, nullptr);
      auto* x = static_cast<SIntegerVar*>(h.t().engineObjectOf(i));
      h.m().close();
      ASSERT_EQ(h.m().conflict, nullptr);
      EXPECT_EQ(x->getMin(), 0);
      EXPECT_EQ(x->getMax(), 3);
      if (k < 0) {
        EXPECT_EQ(r->getMin(), 3);
        EXPECT_EQ(r->getMax(), 8);
        continue;
      }
      x->setRange(k, k);
      h.m().propagate();
      ASSERT_EQ(h.m().conflict, nullptr);
      EXPECT_EQ(r->getMin(), static_cast<std::int64_t>(values[static_cast<std::size_t>(k)]));
      EXPECT_EQ(r->getMax(), static_cast<std::int64_t>(values[static_cast<std::size_t>(k)]));
    }
  }
}

// The element tables start at index 0 and end at the index's upper bound;
// a range without a usable upper end, or with an infinite lower end, is
// refused and the output left as it was.
TEST(STranslatorElementsTest, ElementTablesRunFromZeroToTheIndexUpperBound) {
  struct Case {
    double lo, hi;
    std::size_t entries;  // 0: refused
  };
  const std::vector<Case> cases{{0, 0, 0}, {0, 1, 2}, {3, 5, 6}, {-kElementsInf, 2, 0}, {-3, 4, 5}, {2, 1, 0}, {0, 9, 0},
                                {-2, 5, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("index [" + std::to_string(c.lo) + ", " + std::to_string(c.hi) + "]");
    ElementsHarness h;
    const PNode i = h.node(kind::kInteger, subvalue::kInt, 0, 0);
    i.setBounds(DoubleInterval{c.lo, c.hi});
    // Row 1 holds six constants; the array of expressions six decisions.
    const PNode rows = h.node(kind::kArrayOfArrays, subvalue::kInt, -kElementsInf, kElementsInf,
                              {h.ints({1}), h.ints({10, 11, 12, 13, 14, 15})});
    const PNode read = h.at(subvalue::kInt, {rows, h.constant(1), i});
    std::vector<PNode> decisions;
    for (int k = 0; k < 6; ++k) decisions.push_back(h.node(kind::kInteger, subvalue::kInt, k, k + 1));
    const PNode exprs = h.node(kind::kArray, subvalue::kInt, -kElementsInf, kElementsInf, decisions);
    const PNode exprRead = h.at(subvalue::kInt, {h.node(kind::kArrayOfArrays, subvalue::kInt, -kElementsInf, kElementsInf, {exprs}),
                                                 h.constant(0), i});

    std::vector<std::int64_t> values{-7};
    std::vector<double> doubles{-7.0};
    std::vector<PNode> nodes{i};
    const bool usable = c.entries != 0;
    EXPECT_EQ(tabulateIntegerElements(read, i, values), usable);
    EXPECT_EQ(tabulateDoubleElements(read, i, doubles), usable);
    EXPECT_EQ(tabulateElementNodes(exprRead, i, nodes), usable);
    if (!usable) {
      EXPECT_EQ(values, std::vector<std::int64_t>{-7});
      EXPECT_EQ(doubles, std::vector<double>{-7.0});
      EXPECT_EQ(nodes, std::vector<PNode>{i});
      continue;
    }
    ASSERT_EQ(values.size(), c.entries);
    ASSERT_EQ(doubles.size(), c.entries);
    ASSERT_EQ(nodes.size(), c.entries);
    for (std::size_t k = 0; k < c.entries; ++k) {
      EXPECT_EQ(values[k], 10 + static_cast<std::int64_t>(k));
      EXPECT_EQ(doubles[k], 10.0 + static_cast<double>(k));
      EXPECT_EQ(nodes[k], decisions[k]);
    }
  }
  // A table over a constant array refuses element nodes, and an array of
  // decisions has no constant values.
  ElementsHarness h;
  const PNode i = h.index(0, 2, true);
  const PNode constantRead = h.at(subvalue::kInt, {h.ints({1, 2, 3}), i});
  const PNode exprs = h.node(kind::kArray, subvalue::kInt, -kElementsInf, kElementsInf,
                             {h.index(0, 1, false), h.index(0, 1, false), h.index(0, 1, false)});
  const PNode exprRead = h.at(subvalue::kInt, {exprs, i});
  std::vector<PNode> nodes;
  std::vector<std::int64_t> values;
  EXPECT_FALSE(tabulateElementNodes(constantRead, i, nodes));
  EXPECT_FALSE(tabulateIntegerElements(exprRead, i, values));
}

}  // namespace vorlan

namespace vorlan {
namespace stranslator_elements_test {

// A random read of one of the integer shapes and the table it reads: the
// value at every index pair (r, c), c unused by the one-index shapes; an
// absent entry for positions outside the data.
struct RandomRead {
  std::string text;
  PNode node;
  PNode row;     // the index of the one-index shapes, the matrix row index
  PNode column;  // the matrix column index, empty otherwise
  std::vector<std::vector<std::int64_t>> values;
};

RandomRead drawRead(ElementsHarness& h, std::mt19937& random, int shape) {
  std::uniform_int_distribution<int> size(1, 5);
  std::uniform_int_distribution<std::int64_t> value(-9, 9);
  std::bernoulli_distribution coin(0.5);
  RandomRead read;
  const int rows = size(random);
  // The element tables need an index that can take two values at least.
  const int columns = shape == 1 || shape == 3 ? std::max(2, size(random)) : size(random);
  read.values.assign(static_cast<std::size_t>(rows), {});
  for (auto& row : read.values) {
    for (int c = 0; c < columns; ++c) row.push_back(value(random));
  }
  auto asDoubles = [](const std::vector<std::int64_t>& vs) { return std::vector<double>(vs.begin(), vs.end()); };
  std::ostringstream text;
  text << "shape " << shape << ", table";
  for (const auto& row : read.values) {
    text << " [";
    for (const std::int64_t v : row) text << " " << v;
    text << " ]";
  }
  switch (shape) {
    case 0: {  // at(array, i) over the first row
      read.values.resize(1);
      read.row = h.index(0, columns - 1, coin(random));
      read.node = h.at(subvalue::kInt, {h.ints(asDoubles(read.values[0])), read.row});
      break;
    }
    case 1: {  // at(rows, k, i): row k
      std::vector<PNode> tables;
      for (const auto& row : read.values) tables.push_back(h.ints(asDoubles(row)));
      const std::int64_t k = std::uniform_int_distribution<std::int64_t>(0, rows - 1)(random);
      read.values = {read.values[static_cast<std::size_t>(k)]};
      read.row = h.index(0, columns - 1, coin(random));
      read.node = h.at(subvalue::kInt, {h.node(kind::kArrayOfArrays, subvalue::kInt, -kElementsInf, kElementsInf, tables),
                                        h.constant(k), read.row});
      text << ", row " << k;
      break;
    }
    case 2: {  // at(rows, i, j)
      std::vector<PNode> tables;
      for (const auto& row : read.values) tables.push_back(h.ints(asDoubles(row)));
      read.row = h.index(0, rows - 1, coin(random));
      read.column = h.index(0, columns - 1, coin(random));
      read.node = h.at(subvalue::kInt, {h.node(kind::kArrayOfArrays, subvalue::kInt, -kElementsInf, kElementsInf, tables),
                                        read.row, read.column});
      break;
    }
    default: {  // at(array of decisions fixed to the first row, i)
      read.values.resize(1);
      std::vector<PNode> elements;
      for (const std::int64_t v : read.values[0]) elements.push_back(h.index(v, v, coin(random)));
      read.row = h.index(0, columns - 1, coin(random));
      read.node = h.at(subvalue::kInt,
                       {h.node(kind::kArray, subvalue::kInt, -kElementsInf, kElementsInf, elements), read.row});
      break;
    }
  }
  read.text = text.str();
  return read;
}

}  // namespace stranslator_elements_test

// Random tables of every integer shape: with the indexes fixed to each
// position, the translated read equals the table's entry there; before,
// its bounds are the least and the greatest entry.
TEST(STranslatorElementsTest, RandomReadsEqualTheirTableAtEveryPosition) {
  std::mt19937 random(1410);
  for (int round = 0; round < 60; ++round) {
    const int shape = round % 4;
    ElementsHarness probe;
    std::mt19937 copy = random;
    const stranslator_elements_test::RandomRead first = stranslator_elements_test::drawRead(probe, copy, shape);
    const std::size_t rows = first.values.size();
    const std::size_t columns = first.values[0].size();
    std::int64_t least = first.values[0][0];
    std::int64_t greatest = least;
    for (const auto& row : first.values) {
      for (const std::int64_t v : row) {
        least = std::min(least, v);
        greatest = std::max(greatest, v);
      }
    }
    SCOPED_TRACE(first.text);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < columns; ++c) {
        // A fresh model per position, built from the same draw.
        ElementsHarness h;
        std::mt19937 again = random;
        const stranslator_elements_test::RandomRead read = stranslator_elements_test::drawRead(h, again, shape);
        auto* result = dynamic_cast<SIntegerVar*>(h.translate(read.node));
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(h.t().liftedCount, 0);
        h.m().close();
        ASSERT_EQ(h.m().conflict, nullptr);
        EXPECT_EQ(result->getMin(), least);
        EXPECT_EQ(result->getMax(), greatest);
        const bool matrix = !read.column.isEmpty();
        auto* i = static_cast<SIntegerVar*>(h.t().engineObjectOf(read.row));
        if (matrix) {
          i->setRange(static_cast<std::int64_t>(r), static_cast<std::int64_t>(r));
          static_cast<SIntegerVar*>(h.t().engineObjectOf(read.column))
              ->setRange(static_cast<std::int64_t>(c), static_cast<std::int64_t>(c));
        } else {
          if (r > 0) continue;
          i->setRange(static_cast<std::int64_t>(c), static_cast<std::int64_t>(c));
        }
        h.m().propagate();
        ASSERT_EQ(h.m().conflict, nullptr) << "at " << r << ", " << c;
        EXPECT_EQ(result->getMin(), read.values[r][c]) << "at " << r << ", " << c;
        EXPECT_EQ(result->getMax(), read.values[r][c]) << "at " << r << ", " << c;
      }
    }
    random = copy;
  }
}

}  // namespace vorlan
