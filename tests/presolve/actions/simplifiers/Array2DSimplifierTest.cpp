/*
 * Checks that reads of a constant matrix at a variable row index and a constant column become
 * reads of a single row, either by transposing the matrix or, when it is symmetric, by using the
 * row of the same number. MatrixModel builds the matrix and records its reads in creation order,
 * so a test can look at the same nodes after the run. The table test compares the traced count of
 * transposed arrays and the row behind each read, while the random test compares values.
 */
#include "presolve/actions/simplifiers/Array2DSimplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "presolve/actions/IndexingEvaluation.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace array_2d_simplifier_test {

using indexing_evaluation::Evaluator;
using Matrix = std::vector<std::vector<double>>;

// Collects the trace text, which is where the table test finds the number of transposed arrays.
class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { this->text.append(text, static_cast<std::size_t>(length)); }
  std::string text;
};

struct MatrixModel {
  PDag dag;
  rewrite_test::Builder b{dag};
  PNode matrix;
  std::vector<PNode> rows;
  std::vector<PNode> reads;

  explicit MatrixModel(const Matrix& values) {
    // Row lengths are not compared, so ragged matrices can be built too.
    for (const auto& r : values) {
      const PNode row = dag.addNode(kind::kConstArray, subvalue::kInt);
      row.appendCoefficients(r);
      rows.push_back(row);
    }
    matrix = dag.addNode(kind::kArrayOfArrays, subvalue::kInt);
    matrix.addOperands(rows);
  }
  // at(A, index, column), an objective.
  PNode read(PNode index, PNode column) {
    const PNode n = dag.addNode(kind::kAt, subvalue::kInt);
    n.addOperands(std::vector<PNode>{matrix, index, column});
    dag.addObjective(n, 0);
    // The position in `reads` is also the position in Case::readRows.
    reads.push_back(n);
    return n;
  }
  PNode read(PNode index, std::int64_t column) { return read(index, dag.addIntConstant(column)); }
};

std::string rowText(PNode row) {
  std::string text;
  for (const double v : row.coefficients()) text += (text.empty() ? "" : " ") + rewrite_test::numberText(v);
  return text;
}

struct Case {
  const char* name;
  Matrix values;
  std::function<void(MatrixModel&)> build;
  std::int32_t transposed;              // the count logged
  std::vector<std::string> readRows;    // the row each read reads afterwards, "" when unchanged
};

TEST(Array2DSimplifierTest, ConstantColumnReadsBecomeRowReads) {
  const Matrix nonSymmetric = {{1, 2, 3}, {4, 5, 6}};
  const Matrix symmetric = {{1, 2, 3}, {2, 5, 6}, {3, 6, 9}};
  // Each call adds a new decision, so two reads made with i(m) have different indexes that share a
  // name and bounds.
  const auto i = [](MatrixModel& m) { return m.b.integer("i", 0, 1); };
  // In the non-symmetric cases one read that cannot follow, at a variable column or at column 3 of
  // three, keeps all reads as they are. A symmetric matrix needs no transposition, so each read is
  // decided alone: A[i][2] becomes row 2 while A[i][-1] stays. Symmetry is exact: 1000000 and
  // 1000001 differ, so that matrix is transposed and its column 1 becomes the row "1000000 0".
  const Case cases[] = {
      {"non-symmetric, A[i][0] and A[j][2]", nonSymmetric,
       [&](MatrixModel& m) {
         // The columns of the 2 by 3 matrix are (1 4), (2 5) and (3 6). Transposed, they are its
         // rows, and A[i][0] reads the first of them at i.
         m.read(i(m), 0);
         m.read(m.b.integer("j", 0, 1), 2);
       },
       1, {"1 4", "3 6"}},
      {"one more read A[i][3]", nonSymmetric,
       [&](MatrixModel& m) {
         m.read(i(m), 0);
         m.read(m.b.integer("j", 0, 1), 2);
         m.read(i(m), 3);
       },
       0, {"", "", ""}},
      {"one more read A[i][k], k not constant", nonSymmetric,
       [&](MatrixModel& m) {
         m.read(i(m), 0);
         m.read(i(m), m.b.integer("k", 0, 2));
       },
       0, {"", ""}},
      {"symmetric, A[i][2]", symmetric, [&](MatrixModel& m) { m.read(i(m), 2); }, 0, {"3 6 9"}},
      {"symmetric, A[i][2] and A[i][-1]", symmetric,
       [&](MatrixModel& m) {
         m.read(i(m), 2);
         m.read(i(m), -1);
       },
       0, {"3 6 9", ""}},
      {"nearly symmetric is not symmetric", {{0, 1000000}, {1000001, 0}},
       [&](MatrixModel& m) { m.read(i(m), 1); }, 1, {"1000000 0"}},
      {"a row shared with another parent", nonSymmetric,
       [&](MatrixModel& m) {
         m.read(i(m), 0);
         // The count reads row 0 as well, so the row does not belong to the matrix alone: cut to
         // the two values of a transposed row, it would change the count from 3 to 2.
         const PNode count = m.dag.addNode(kind::kCount, subvalue::kInt);
         count.addOperand(m.rows[0]);
         m.dag.addObjective(count, 0);
       },
       0, {""}},
      {"ragged rows", {{1, 2, 3}, {4, 5}}, [&](MatrixModel& m) { m.read(i(m), 0); }, 0, {""}},
      {"a constant first index", nonSymmetric, [&](MatrixModel& m) { m.read(m.dag.addIntConstant(1), 0); }, 0, {""}},
  };
  for (const Case& c : cases) {
    MatrixModel m(c.values);
    c.build(m);
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Preprocessing) = {4, &handler};
    {
      // Installed for the run only; the inner scope ends it before the checks.
      ScopedTraceContext installed(&context);
      Array2DSimplifier(m.dag).run();
    }
    // The newline closes the number, so an expected 1 cannot match a logged 10.
    EXPECT_NE(handler.text.find("Number of arrays transposed: " + std::to_string(c.transposed) + "\n"),
              std::string::npos)
        << c.name << "\n" << handler.text;
    // Must hold before readRows is indexed by k below.
    ASSERT_EQ(m.reads.size(), c.readRows.size()) << c.name;
    for (std::size_t k = 0; k < m.reads.size(); ++k) {
      const PNode read = m.reads[k];
      if (c.readRows[k].empty()) {
        // An unchanged read keeps its three operands, with the same matrix node in front.
        EXPECT_EQ(read.operandCount(), 3u) << c.name << ", read " << k;
        EXPECT_EQ(read.operand(0), m.matrix) << c.name << ", read " << k;
      } else {
        ASSERT_EQ(read.operandCount(), 2u) << c.name << ", read " << k;
        EXPECT_EQ(read.operand(0).type(), kind::kConstArray) << c.name;
        EXPECT_EQ(rowText(read.operand(0)), c.readRows[k]) << c.name << ", read " << k;
      }
    }
    if (c.transposed == 1) {
      // The matrix node is kept and its shape swapped: 2 rows of 3 become 3 rows of 2.
      EXPECT_EQ(m.matrix.operandCount(), c.values[0].size()) << c.name;
      EXPECT_EQ(m.matrix.operand(0).coefficientCount(), c.values.size()) << c.name;
    }
    m.dag.checkInvariants();
  }
}

// Random small matrices (symmetric ones included) read at random constant
// columns in [-1, n] by indices in [-1, m]: every read keeps its value at
// every point, failures included.
TEST(Array2DSimplifierTest, RowReadsTakeTheSameValues) {
  std::mt19937 random(20261218);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 300; ++round) {
    const int rows = draw(1, 3);
    // One draw in three forces a square matrix, the only shape that can be symmetric.
    const int length = draw(0, 2) == 0 ? rows : draw(1, 3);
    Matrix values(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(length)));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < length; ++c) values[r][c] = draw(0, 2);
    }
    // Mirrors the upper triangle into the lower one for about half of the square matrices; others
    // may be symmetric by chance.
    if (draw(0, 1) == 0 && rows == length) {
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < r; ++c) values[r][c] = values[c][r];
      }
    }
    MatrixModel m(values);
    // The bounds do not depend on the number of rows: with one row only index 0 is inside, and -1
    // and 3 are outside for each size drawn.
    const PNode i = m.b.integer("i", -1, 3);
    // Columns -1 and `length` lie just outside the matrix, so some reads have no row to turn into.
    // The number of reads is drawn once, the column anew for each read.
    for (int n = draw(1, 3); n > 0; --n) m.read(i, draw(-1, length));
    std::string text;
    for (const auto& r : values) {
      text += "[";
      for (const double v : r) text += rewrite_test::numberText(v) + " ";
      text += "]";
    }
    // Collected before the run, because a rewritten read has two operands and no operand(2).
    for (const PNode read : m.reads) text += " column " + rewrite_test::numberText(read.operand(2).value());
    // Gives five values per read, with the reads in creation order, so entry k stands for the same
    // read and point before and after the run. The evaluator is keyed by model index.
    const auto evaluate = [&] {
      std::vector<double> v;
      for (const PNode read : m.reads) {
        for (double x = -1; x <= 3; ++x) v.push_back(Evaluator({{i.modelIndex(), x}}).of(read).scalar);
      }
      return v;
    };
    const std::vector<double> before = evaluate();
    Array2DSimplifier(m.dag).run();
    m.dag.checkInvariants();
    const std::vector<double> after = evaluate();
    for (std::size_t k = 0; k < before.size(); ++k) {
      // Two NaN results count as equal here, which == alone would deny.
      ASSERT_TRUE(before[k] == after[k] || (std::isnan(before[k]) && std::isnan(after[k])))
          << text << ": value " << k << " " << before[k] << " became " << after[k];
    }
  }
}

}  // namespace array_2d_simplifier_test
}  // namespace vorlan
