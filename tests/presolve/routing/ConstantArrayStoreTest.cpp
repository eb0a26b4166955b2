// The constant-array store against direct reads of the graph's constants:
// random matrices and arrays, growing and shrinking sizes, depot rows and
// columns, absent and unreadable nodes, and handles that outlive rebuilds.
#include "presolve/routing/ConstantArrayStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace constant_array_store_test {

using Rows = std::vector<std::vector<double>>;

// The values become coefficients of a single node, so the array has no operand nodes. It is one of
// two ways these tests write the same numbers.
PNode constRow(PDag& dag, const std::vector<double>& values) {
  const PNode n = dag.addNode(kind::kConstArray, subvalue::kFloat);
  for (const double v : values) n.addCoefficient(v);
  dag.setFailableFlag(n.index, false);
  return n;
}

// An array of constant scalar nodes.
PNode scalarRow(PDag& dag, const std::vector<double>& values) {
  // The second way: each value is a constant node of its own, reached as an operand. The store
  // must read both forms to the same table.
  const PNode n = dag.addNode(kind::kArray, subvalue::kFloat);
  for (const double v : values) n.addOperand(dag.addFloatConstant(v));
  return n;
}

// Row i is operand i, so entry (i, j) is element j of that operand. Rows may differ in length,
// which the ragged case below relies on.
PNode matrixNode(PDag& dag, const Rows& rows, bool scalarRows) {
  const PNode m = dag.addNode(kind::kArrayOfArrays, subvalue::kFloat);
  for (const auto& row : rows) m.addOperand(scalarRows ? scalarRow(dag, row) : constRow(dag, row));
  return m;
}

// Quarters between -125 and 125 are exact in binary, so the tests can compare doubles with
// EXPECT_EQ and no tolerance. A draw of 3 gives 0.75.
Rows randomRows(std::mt19937& rng, std::uint32_t n) {
  std::uniform_int_distribution<int> d(-500, 500);
  Rows rows(n, std::vector<double>(n));
  for (auto& row : rows)
    for (double& x : row) x = d(rng) / 4.0;
  return rows;
}

TEST(ConstantArrayStoreTest, MatricesAndDepotLegsMatchTheGraphForGrowingSizes) {
  std::mt19937 rng(81);
  for (int trial = 0; trial < 20; ++trial) {
    PDag dag;
    // Sizes run from 3 to 10, so each trial has at least two values of n that leave room for a
    // depot row and column.
    const std::uint32_t size = 3 + static_cast<std::uint32_t>(rng() % 8);
    const Rows rows = randomRows(rng, size);
    // Odd trials write rows of scalar nodes, even ones rows of coefficients.
    const bool scalarRows = trial % 2 == 1;
    const PNode m = matrixNode(dag, rows, scalarRows);
    ConstantArrayStore store;
    std::vector<const ConstantTable*> earlier;
    // The first n rows and columns are the matrix, and index n plays the depot. With size 3 and n
    // = 2 the row is (rows[2][0], rows[2][1]) and the column is (rows[0][2], rows[1][2]).
    for (std::uint32_t n = 1; n <= size; ++n) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " size " + std::to_string(size) + " n " + std::to_string(n));
      const ConstantTable* t = store.matrixValues(m, n);
      ASSERT_NE(t, nullptr);
      ASSERT_EQ(t->size, n);
      ASSERT_EQ(t->values.size(), std::size_t{n} * n);
      // The table is row-major with stride n, not the stride of the full matrix: for n = 2, entry
      // (1, 0) lies at index 2.
      for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j) EXPECT_EQ(t->data()[i * n + j], rows[i][j]);
      EXPECT_EQ(store.matrixValues(m, n), t);  // cached
      if (n < size) {
        const ConstantTable* row = store.depotRowValues(m, n);
        const ConstantTable* col = store.depotColumnValues(m, n);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(col, nullptr);
        ASSERT_EQ(row->values.size(), n);
        ASSERT_EQ(col->values.size(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
          EXPECT_EQ((*row)[i], rows[n][i]);
          EXPECT_EQ((*col)[i], rows[i][n]);
        }
        // These compare addresses, so a second table with equal contents would fail.
        EXPECT_EQ(store.depotRowValues(m, n), row);
        EXPECT_EQ(store.depotColumnValues(m, n), col);
      } else {
        // Row and column n lie outside the matrix.
        EXPECT_EQ(store.depotRowValues(m, n), nullptr);
        EXPECT_EQ(store.depotColumnValues(m, n), nullptr);
      }
      earlier.push_back(t);
    }
    // Every earlier handle still reads its own size, after the larger ones
    // were built; asking a smaller size again gives the table of that size.
    for (std::uint32_t n = 1; n <= size; ++n) {
      // The loop above started at n = 1, so the table of size n was pushed at position n - 1.
      const ConstantTable* t = earlier[n - 1];
      EXPECT_EQ(t->size, n);
      for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j) EXPECT_EQ(t->at(i, j), rows[i][j]);
      EXPECT_EQ(store.matrixValues(m, n), t);
    }
    // One past the last row gives null rather than a padded or shortened table.
    EXPECT_EQ(store.matrixValues(m, size + 1), nullptr);
  }
}

TEST(ConstantArrayStoreTest, ArraysAreRebuiltOnlyForALargerSize) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-10.0, 10.0);
  PDag dag;
  std::vector<double> values(12);
  for (double& v : values) v = d(rng);
  const PNode a = constRow(dag, values);
  const PNode b = scalarRow(dag, values);
  // Each node form gets a fresh store, so the table count at the end covers one node only.
  for (const PNode node : {a, b}) {
    ConstantArrayStore store;
    // The small size has to be asked first. Had 9 come before 4, the request for 4 would have been
    // answered by the larger table and no rebuild would be seen.
    const ConstantTable* t4 = store.arrayValues(node, 4);
    ASSERT_NE(t4, nullptr);
    ASSERT_EQ(t4->values.size(), 4u);
    const ConstantTable* t9 = store.arrayValues(node, 9);
    ASSERT_NE(t9, nullptr);
    // Growth makes a new table instead of extending the old one, which is why t4 still holds four
    // values further down.
    EXPECT_NE(t9, t4);
    ASSERT_EQ(t9->values.size(), 9u);
    // Smaller sizes reuse the larger table, whose prefix is the one asked.
    EXPECT_EQ(store.arrayValues(node, 2), t9);
    EXPECT_EQ(store.arrayValues(node, 9), t9);
    for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ((*t9)[i], values[i]);
    // The first table stays valid for whoever holds it.
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ((*t4)[i], values[i]);
    // The array has 12 elements, so 13 cannot be read. The failed request must neither replace the
    // table of 9 nor add one: the count stays at two, for sizes 4 and 9.
    EXPECT_EQ(store.arrayValues(node, 13), nullptr);
    EXPECT_EQ(store.arrayValues(node, 9), t9);
    EXPECT_EQ(store.tableCount(), 2u);
  }
}

TEST(ConstantArrayStoreTest, AbsentAndUnreadableNodesGiveNullTables) {
  PDag dag;
  ConstantArrayStore store;
  const PNode none;
  EXPECT_EQ(store.matrixValues(none, 3), nullptr);
  EXPECT_EQ(store.arrayValues(none, 3), nullptr);
  EXPECT_EQ(store.depotRowValues(none, 3), nullptr);
  EXPECT_EQ(store.depotColumnValues(none, 3), nullptr);

  // An array holding a decision is not constant.
  const PNode mixed = dag.addNode(kind::kArray, subvalue::kInt);
  // Element 0 is the constant 4 and element 1 a decision. Size 2 therefore fails while size 1
  // succeeds: only the prefix asked for has to be constant, and an earlier failure does not block
  // a smaller request.
  mixed.addOperand(dag.addIntConstant(4));
  mixed.addOperand(dag.addNode(kind::kInteger, subvalue::kInt));
  EXPECT_EQ(store.arrayValues(mixed, 2), nullptr);
  EXPECT_NE(store.arrayValues(mixed, 1), nullptr);

  // A matrix with a short row.
  const PNode ragged = matrixNode(dag, {{1, 2, 3}, {4, 5}, {7, 8, 9}}, false);
  // Row 1 has two values, so size 3 has no entry (1, 2). Size 2 never touches that entry and reads
  // 1, 2, 4, 5.
  EXPECT_EQ(store.matrixValues(ragged, 3), nullptr);
  const ConstantTable* two = store.matrixValues(ragged, 2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->values, (std::vector<double>{1, 2, 4, 5}));
  EXPECT_EQ(store.depotRowValues(ragged, 2)->values, (std::vector<double>{7, 8}));
  // With n = 1 the column has the single entry (0, 1), which is 2.
  EXPECT_EQ(store.depotColumnValues(ragged, 1)->values, (std::vector<double>{2}));
  EXPECT_EQ(store.depotColumnValues(ragged, 2), nullptr);  // (1, 2) is missing

  // A constant array is no matrix.
  EXPECT_EQ(store.matrixValues(constRow(dag, {1, 2, 3, 4}), 2), nullptr);

  // Clearing drops the tables but not the ability to read: the same node and size give a table
  // again afterwards.
  store.clear();
  EXPECT_EQ(store.tableCount(), 0u);
  EXPECT_NE(store.matrixValues(ragged, 2), nullptr);
}

// A compact array of runs (length, value), read element by element.
PNode compactRow(PDag& dag, const std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
  const PNode n = dag.addNode(kind::kCompactArray, subvalue::kInt);
  // The runs live in the node's data set, neither in coefficients nor in operands. A run (3, 7)
  // stands for the elements 7, 7, 7.
  auto* data = dynamic_cast<CompactArrayDataSet<std::int64_t>*>(n.dataSet());
  for (const auto& [length, value] : runs) data->array.appendStep(length, value);
  dag.setFailableFlag(n.index, false);
  return n;
}

TEST(ConstantArrayStoreTest, CompactRowsAreReadElementByElement) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 20; ++trial) {
    PDag dag;
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(rng() % 6);
    Rows rows;
    const PNode m = dag.addNode(kind::kArrayOfArrays, subvalue::kInt);
    // There are n + 1 rows, the last one serving as the depot row.
    for (std::uint32_t i = 0; i <= n; ++i) {
      std::vector<std::pair<std::int64_t, std::int64_t>> runs;
      std::vector<double> row;
      // The last run may overshoot: for n = 2 three elements are needed, and runs of 2 and 3 give
      // five. Rows thus have unequal lengths, each at least n + 1, and the store must stop inside
      // a run.
      while (row.size() < n + 1) {
        const std::int64_t length = 1 + static_cast<std::int64_t>(rng() % 3);
        const std::int64_t value = static_cast<std::int64_t>(rng() % 40) - 20;
        runs.emplace_back(length, value);
        // This expanded copy is what the store's tables are compared with.
        for (std::int64_t k = 0; k < length; ++k) row.push_back(double(value));
      }
      rows.push_back(row);
      m.addOperand(compactRow(dag, runs));
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n));
    ConstantArrayStore store;
    const ConstantTable* t = store.matrixValues(m, n);
    const ConstantTable* row = store.depotRowValues(m, n);
    const ConstantTable* col = store.depotColumnValues(m, n);
    // Asking the first row for n + 1 elements goes one past the matrix size and reads its depot
    // column entry too.
    const ConstantTable* first = store.arrayValues(m.operand(0), n + 1);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(col, nullptr);
    ASSERT_NE(first, nullptr);
    for (std::uint32_t i = 0; i < n; ++i) {
      for (std::uint32_t j = 0; j < n; ++j) EXPECT_EQ(t->at(i, j), rows[i][j]);
      EXPECT_EQ((*row)[i], rows[n][i]);
      EXPECT_EQ((*col)[i], rows[i][n]);
    }
    for (std::uint32_t j = 0; j <= n; ++j) EXPECT_EQ((*first)[j], rows[0][j]);
  }
}

TEST(ConstantArrayStoreTest, TwoUsersOfOneNodeShareItsTables) {
  PDag dag;
  const PNode m = matrixNode(dag, {{0, 1, 2}, {3, 0, 4}, {5, 6, 0}}, false);
  ConstantArrayStore store;
  // A second handle to the same node, fetched by index, must lead to the same table, so sharing
  // depends on the node and not on the handle object.
  EXPECT_EQ(store.matrixValues(m, 2), store.matrixValues(dag.node(m.index), 2));
  EXPECT_EQ(store.depotRowValues(m, 2), store.depotRowValues(m, 2));
  // One matrix and one depot row; the repeated requests add nothing.
  EXPECT_EQ(store.tableCount(), 2u);
}

TEST(ConstantArrayStoreTest, TablesTheCallerMakesAreOwnedAndKeepTheirStorage) {
  ConstantArrayStore store;
  // The function is called with the index, here 0 to 3, and its results are stored as the values.
  const ConstantTable* doubled = store.vectorFromFunction(4, [](std::uint32_t i) { return 2.0 * i; });
  ASSERT_NE(doubled, nullptr);
  EXPECT_EQ(doubled->size, 4u);
  EXPECT_EQ(doubled->values, (std::vector<double>{0, 2, 4, 6}));

  ConstantTable* matrix = store.newMatrix(3);
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(matrix->size, 3u);
  EXPECT_EQ(matrix->values, std::vector<double>(9, 0.0));
  matrix->at(1, 2) = 5.5;  // the caller fills it in place
  ConstantTable* vector = store.newVector(5);
  EXPECT_EQ(vector->values, std::vector<double>(5, 0.0));
  vector->values[4] = -1.0;

  // Two requests never share a table, even of the same size.
  EXPECT_NE(store.newMatrix(3), matrix);
  // The doubled vector, the two matrices and the zero vector make four.
  EXPECT_EQ(store.tableCount(), 4u);

  // A hundred more tables, made and read from the graph, move none of the
  // earlier ones nor their values.
  const double* doubledData = doubled->data();
  // The addresses of the values themselves are kept, since a table could stay in place while its
  // storage moved.
  const double* matrixData = matrix->data();
  PDag dag;
  std::mt19937 rng(12);
  for (std::uint32_t k = 0; k < 100; ++k) {
    switch (k % 4) {
      case 0: store.newVector(1 + k % 7); break;
      case 1: store.newMatrix(1 + k % 5); break;
      case 2: store.vectorFromFunction(k, [k](std::uint32_t i) { return double(i + k); }); break;
      // Each pass builds a new matrix node, so no cached table can answer and the request adds one
      // table like the other cases. That makes 4 + 100 = 104 below.
      default: ASSERT_NE(store.matrixValues(matrixNode(dag, randomRows(rng, 4), false), 4), nullptr); break;
    }
  }
  EXPECT_EQ(store.tableCount(), 104u);
  EXPECT_EQ(doubled->data(), doubledData);
  EXPECT_EQ(matrix->data(), matrixData);
  EXPECT_EQ(doubled->values, (std::vector<double>{0, 2, 4, 6}));
  EXPECT_EQ(matrix->at(1, 2), 5.5);
  EXPECT_EQ(matrix->at(2, 1), 0.0);
  EXPECT_EQ(vector->values, (std::vector<double>{0, 0, 0, 0, -1}));

  store.clear();
  EXPECT_EQ(store.tableCount(), 0u);
}

}  // namespace constant_array_store_test
}  // namespace vorlan
