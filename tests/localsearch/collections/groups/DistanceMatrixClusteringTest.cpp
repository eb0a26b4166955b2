/*
 * Checks how pairwise distance matrices are derived from a model's objective, and then the
 * nearest-point and medoid queries that read such matrices. The detection tests write sets, their
 * family and an objective into a model, convert it to a graph, run the detection under a captured
 * trace and compare the matrix and the log. The query tests skip the detection and wrap hand-made
 * or random matrices instead. They compare the answers with a sort or a brute-force search, and
 * ties are made frequent on purpose because the choice among equals is part of what is checked.
 */
#include "localsearch/collections/groups/DistanceMatrixClustering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/OperatorCodes.h"
#include "presolve/graph/PDag.h"

namespace vorlan::distance_matrix_clustering_test {

using Matrix = std::vector<std::vector<double>>;

// Keeps what the "ls" channel writes, without the channel's line tags.
struct TextHandler final : TraceHandler {
  std::string text;
  // One chunk may hold several tags. After an erase the search resumes at the same position, where
  // the following text has moved up, so adjacent tags are caught too.
  void write(const char* data, std::int32_t length) override {
    const std::string tag = "<ls...> ";
    std::string chunk(data, static_cast<std::size_t>(length));
    for (std::size_t at = chunk.find(tag); at != std::string::npos; at = chunk.find(tag, at)) chunk.erase(at, tag.size());
    text += chunk;
  }
};

// Operands are added in the order given, which matters for lambdas: the argument comes first and
// the body second.
std::uint32_t binary(BModel& m, std::uint8_t code, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t e = m.createExpression(code);
  m.addOperand(e, a);
  m.addOperand(e, b);
  return e;
}

// k sets over the points 0 .. n - 1 gathered in a family, tied by a
// partition unless `linked` is false.
struct Written {
  std::vector<std::uint32_t> sets;
  std::uint32_t family = 0;
};

Written writeSets(BModel& m, std::uint32_t n, std::uint32_t k, bool linked) {
  Written w;
  for (std::uint32_t t = 0; t < k; ++t) {
    const std::uint32_t x = m.createExpression(op::kSet);
    // The operand is the size of the domain, so a set ranges over 0 .. n - 1 and point n is
    // already outside.
    m.addOperand(x, m.intConstant(n));
    w.sets.push_back(x);
  }
  w.family = m.createExpression(op::kArray);
  for (const std::uint32_t x : w.sets) m.addOperand(w.family, x);
  // Without the partition the sets may share points, and two points may then be together in one
  // set and apart in another. The family is still written, since the find terms need it.
  if (linked) {
    const std::uint32_t c = m.createExpression(op::kPartition);
    m.addOperand(c, w.family);
    m.addConstraint(c);
  }
  return w;
}

// Compares the positions that the family gives for the two points. Equal points and points outside
// the domain are accepted, and the tests use both.
std::uint32_t sameCollection(BModel& m, const Written& w, std::int64_t a, std::int64_t b) {
  return binary(m, op::kEq, binary(m, op::kFind, w.family, m.intConstant(a)),
                binary(m, op::kFind, w.family, m.intConstant(b)));
}

// fun_sum(S, i => fun_sum(S, j => M[i][j])), M an array of constant rows.
std::uint32_t pairSum(BModel& m, std::uint32_t set, const Matrix& table) {
  const std::uint32_t rows = m.createExpression(op::kArray);
  for (const std::vector<double>& row : table) {
    m.addOperand(rows, m.createDoubleConstArray(row.data(), static_cast<std::uint32_t>(row.size())));
  }
  // The inner lambda takes j as its argument but also refers to i, which is bound by the outer
  // one. The inner sum is therefore built first and becomes the outer lambda's body.
  const std::uint32_t i = m.createExpression(op::kArgument);
  const std::uint32_t j = m.createExpression(op::kArgument);
  const std::uint32_t at = m.createExpression(op::kAt);
  m.addOperand(at, rows);
  m.addOperand(at, i);
  m.addOperand(at, j);
  const std::uint32_t inner = binary(m, op::kSum, set, binary(m, op::kLambdaFunction, j, at));
  return binary(m, op::kSum, set, binary(m, op::kLambdaFunction, i, inner));
}

// Converts the model (as written) and runs the detection at `verbosity`.
struct Detected {
  ClusteringMatrices matrices;
  std::string log;
  std::uint32_t family = 0;
};

// The optional edit runs after the conversion and before the detection. It lets a test give the
// graph a form that the written model does not have, such as a sum with coefficients.
Detected detect(BModel& m, const Written& w, std::int32_t verbosity = 2,
                const std::function<void(PDag&, const testing_kernel::ConvertedModel&)>& edit = {}) {
  testing_kernel::ConvertedModel converted(m);
  if (edit) edit(converted.graph(), converted);
  Detected d;
  // Matrices name their family by graph node, so the model's expression index is translated before
  // it can be compared.
  d.family = converted.nodeOf[w.family];
  // Declared outside the block below so that it outlives the trace context pointing to it, and its
  // text can still be read once that context is uninstalled.
  TextHandler handler;
  {
    TraceContext context;
    context.channel(TraceChannel::Ls) = {verbosity, &handler};
    ScopedTraceContext installed(&context);
    DistanceMatrixClustering(converted.graph()).run(d.matrices);
  }
  d.log = handler.text;
  return d;
}

Matrix zeros(std::uint32_t n) { return Matrix(n, std::vector<double>(n, 0.0)); }

// A term that is true when two points share a collection adds its coefficient to both cells (i, j)
// and (j, i). Repeated terms add up, so the same pair written twice gives 2 in each cell. For the
// pair (4, 4) both additions fall on one cell, which gives 2 as well.
TEST(DistanceMatrixClusteringTest, SameCollectionTermsFillBothCellsOfTheirPair) {
  struct Case {
    const char* name;
    bool linked;
    // Writes the objective's operands.
    std::function<std::vector<std::uint32_t>(BModel&, const Written&)> terms;
    // Turns the written sum into a scalar sum of these coefficients.
    std::vector<double> coefficients;
    std::vector<std::tuple<int, int, double>> cells;  // every other cell 0; empty: no matrix
  };
  const Case cases[] = {
      {"eq(find(F, 0), find(F, 3)) with coefficient 2", true,
       [](BModel& m, const Written& w) { return std::vector<std::uint32_t>{sameCollection(m, w, 0, 3)}; },
       {2.0},
       {{0, 3, 2.0}, {3, 0, 2.0}}},
      {"the same term twice in a sum", true,
       [](BModel& m, const Written& w) {
         return std::vector<std::uint32_t>{sameCollection(m, w, 1, 2), sameCollection(m, w, 1, 2)};
       },
       {},
       {{1, 2, 2.0}, {2, 1, 2.0}}},
      {"eq(find(F, 4), find(F, 4)) on the diagonal", true,
       [](BModel& m, const Written& w) { return std::vector<std::uint32_t>{sameCollection(m, w, 4, 4)}; },
       {},
       {{4, 4, 2.0}}},
      {"a point outside [0, n) is skipped, the other term stays", true,
       [](BModel& m, const Written& w) {
         // With six points, 9 is too large and -1 too small, so the first two terms are dropped.
         // The pair (5, 0) must still be recorded, which shows that a bad term does not end the
         // scan.
         return std::vector<std::uint32_t>{sameCollection(m, w, 0, 9), sameCollection(m, w, -1, 2),
                                           sameCollection(m, w, 5, 0)};
       },
       {},
       {{5, 0, 1.0}, {0, 5, 1.0}}},
      {"a family whose collections may share points is ignored", false,
       [](BModel& m, const Written& w) { return std::vector<std::uint32_t>{sameCollection(m, w, 0, 3)}; },
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BModel m;
    const Written w = writeSets(m, 6, 2, c.linked);
    const std::uint32_t objective = m.createExpression(op::kSum);
    for (const std::uint32_t t : c.terms(m, w)) m.addOperand(objective, t);
    m.addObjective(objective, ObjectiveDirection::Minimize);
    // The sum is written without coefficients and turned into a scalar sum in the graph. The
    // coefficients follow the order of the operands, so a case must give one for each term.
    const Detected d = detect(m, w, 2, [&](PDag& g, const testing_kernel::ConvertedModel& converted) {
      if (c.coefficients.empty()) return;
      const std::uint32_t node = converted.nodeOf[objective];
      g.setTypeColumns(node, kind::kScalarSum, g.subValueType(node));
      for (const double x : c.coefficients) g.mutableCoefficients(node).push_back(x);
    });
    // The family without a partition must yield neither a matrix nor a trace line, even at the
    // verbosity at which families are reported.
    if (c.cells.empty()) {
      EXPECT_TRUE(d.matrices.empty());
      EXPECT_EQ(d.log, "");
      continue;
    }
    ASSERT_EQ(d.matrices.matrices.size(), 1u);
    // Families and matrices run in parallel: entry 0 of one belongs to entry 0 of the other.
    EXPECT_EQ(d.matrices.families[0], d.family);
    Matrix expected = zeros(6);
    for (const auto& [i, j, v] : c.cells) expected[i][j] = v;
    EXPECT_EQ(d.matrices.matrices[0], expected);
  }
}

// A pair of points in one set is met in both orders, so its cell holds both directions: for 0 and
// 1 that is 1 + 5 = 6, and for 2 and 3 it is 9 + 6 = 15. The result is symmetric although the
// table is not.
TEST(DistanceMatrixClusteringTest, APairSumOverANonSymmetricTableGivesTheTablePlusItsTranspose) {
  const Matrix table{{0, 1, 2, 3}, {5, 0, 7, 1}, {4, 4, 0, 9}, {2, 8, 6, 0}};
  // Writing the same pair sum over all three sets must give the same matrix as writing it over
  // one, not three times its values.
  for (const bool everySet : {false, true}) {
    SCOPED_TRACE(everySet ? "a pair sum over each set" : "a pair sum over the first set");
    BModel m;
    const Written w = writeSets(m, 4, 3, true);
    const std::uint32_t objective = m.createExpression(op::kSum);
    for (std::size_t t = 0; t < (everySet ? w.sets.size() : 1); ++t) m.addOperand(objective, pairSum(m, w.sets[t], table));
    m.addObjective(objective, ObjectiveDirection::Minimize);
    const Detected d = detect(m, w);
    ASSERT_EQ(d.matrices.matrices.size(), 1u) << d.log;
    Matrix expected = zeros(4);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) expected[i][j] = table[i][j] + table[j][i];
    EXPECT_EQ(d.matrices.matrices[0], expected);
  }
}

TEST(DistanceMatrixClusteringTest, ATableTooSmallForTheFamilyKeepsTheRowsReadWhole) {
  // Rows 0 and 1 are read whole; row 2 is missing, which stops the filling.
  const Matrix table{{0, 1, 2}, {3, 0, 4}};
  // Tracing the table: cell (0, 1) gets 1 from row 0 and 3 from row 1, which makes 4. Cells (0, 2)
  // and (1, 2) get 2 and 4 from the rows that exist, and nothing from the absent row 2. What was
  // filled before the stop is kept.
  BModel m;
  const Written w = writeSets(m, 3, 2, true);
  const std::uint32_t objective = pairSum(m, w.sets[0], table);
  m.addObjective(objective, ObjectiveDirection::Minimize);
  const Detected d = detect(m, w);
  ASSERT_EQ(d.matrices.matrices.size(), 1u);
  const Matrix expected{{0, 4, 2}, {4, 0, 4}, {2, 4, 0}};
  EXPECT_EQ(d.matrices.matrices[0], expected);
}

TEST(DistanceMatrixClusteringTest, TheTraceNamesTheStepAndEachFamilyFromVerbosityTwo) {
  // Verbosity changes the log and not the detection, so the matrix is required at both levels.
  for (const std::int32_t verbosity : {1, 2}) {
    SCOPED_TRACE(verbosity);
    BModel m;
    const Written w = writeSets(m, 6, 2, true);
    const std::uint32_t objective = m.createExpression(op::kSum);
    m.addOperand(objective, sameCollection(m, w, 0, 3));
    m.addObjective(objective, ObjectiveDirection::Minimize);
    const Detected d = detect(m, w, verbosity);
    ASSERT_EQ(d.matrices.matrices.size(), 1u);
    if (verbosity == 1) {
      EXPECT_EQ(d.log, "");
    } else {
      std::ostringstream expected;
      // The family's number comes from the conversion, so the expected text is built from the
      // detected node and not written as a constant.
      expected << "--- Distance matrix clustering ---\ncollection_family #" << d.family
               << "\t2 collections\t6 points\n";
      EXPECT_EQ(d.log, expected.str());
    }
  }
}

// ---------------------------------------------------------------------------
// Geometric queries

ClusteringMatrices single(Matrix matrix) {
  // Adds one family entry per matrix to keep the two vectors parallel. The queries address the
  // matrix by its position, which is 0 here.
  ClusteringMatrices out;
  out.matrices.push_back(std::move(matrix));
  out.families.push_back(0);
  return out;
}

// Entries are whole numbers below `levels`, and a small number of levels makes equal distances
// common. Neither symmetry nor a zero diagonal is enforced, so a point need not be the nearest to
// itself.
Matrix randomMatrix(RandomGenerator& random, std::uint32_t n, std::uint32_t levels) {
  Matrix matrix = zeros(n);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) matrix[i][j] = random.below(levels);
  return matrix;
}

std::string describe(const Matrix& matrix) {
  std::ostringstream os;
  for (const auto& row : matrix) {
    for (const double x : row) os << x << ' ';
    os << '\n';
  }
  return os.str();
}

TEST(DistanceMatrixClusteringTest, ClosestPointsEdgeCases) {
  // Row 1 reads 5, 0, 2, 2: its two closest points are 1 itself and then 2, which beats 3 by
  // index. Row 0 reads 0, 5, 5, 1: the closest three are 0, 3 and then 1, which beats 2.
  const ClusteringMatrices m = single({{0, 5, 5, 1}, {5, 0, 2, 2}, {5, 2, 0, 3}, {1, 2, 3, 0}});
  struct Case {
    std::int64_t c;
    std::int64_t k;
    std::vector<std::int64_t> points;  // sorted for k outside {1, >= n}
  };
  const Case cases[] = {
      {2, 1, {2}},           // the point itself, the matrix not read
      {1, 4, {0, 1, 2, 3}},  // every point in index order
      {1, 9, {0, 1, 2, 3}},
      {1, 0, {}},
      {1, 2, {1, 2}},        // 2 and 3 tie at distance 2: the smaller index
      {0, 3, {0, 1, 3}},     // 1 and 2 tie at 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "c " << c.c << " k " << c.k);
    std::vector<std::int64_t> got = m.closestPoints(0, c.c, c.k);
    // For k strictly between 1 and the four points the order of the answer is left open, so it is
    // sorted first. For larger k the index order is part of the check and the answer is compared
    // as it comes.
    if (c.k > 1 && c.k < 4) std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.points);
  }
}

TEST(DistanceMatrixClusteringTest, ClosestPointsMatchASortOfTheRow) {
  RandomGenerator random(20260101);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 2 + random.below(12);
    const ClusteringMatrices m = single(randomMatrix(random, n, 4));
    const auto c = static_cast<std::int64_t>(random.below(n));
    // This gives k from 2 to n, so the whole-row case is covered as well. One is left out because
    // that query returns the point itself, while a random row may hold a smaller distance
    // elsewhere.
    const auto k = static_cast<std::int64_t>(2 + random.below(n - 1));
    SCOPED_TRACE(testing::Message() << "c " << c << " k " << k << "\n" << describe(m.matrices[0]));
    std::vector<std::int64_t> got = m.closestPoints(0, c, k);
    std::vector<std::int64_t> expected(n);
    for (std::uint32_t p = 0; p < n; ++p) expected[p] = p;
    const auto& row = m.matrices[0][static_cast<std::size_t>(c)];
    // The candidates start in index order and the sort is stable, so equal distances keep the
    // smaller index first, the same rule the query follows.
    std::stable_sort(expected.begin(), expected.end(), [&](std::int64_t a, std::int64_t b) { return row[a] < row[b]; });
    // For k below n the nearest k are kept and the answer is sorted for comparison. For k equal to
    // n the answer stays unsorted, so it must already be in index order.
    if (k < static_cast<std::int64_t>(n)) {
      expected.resize(static_cast<std::size_t>(k));
      std::sort(got.begin(), got.end());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

TEST(DistanceMatrixClusteringTest, TheMedoidIsTheFirstBruteForceArgminOverTheSample) {
  RandomGenerator random(7);
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t n = 1 + random.below(10);
    const ClusteringMatrices m = single(randomMatrix(random, n, 3));
    std::vector<std::int32_t> sample;
    const std::uint32_t size = 1 + random.below(n);
    // The points are drawn without repetition, but not necessarily in ascending order. Their order
    // matters, because the first sampled point wins a tie.
    std::vector<std::uint32_t> drawn(size);
    random.sampleDistinct(n, size, drawn);
    for (const std::uint32_t x : drawn) sample.push_back(static_cast<std::int32_t>(x));
    SCOPED_TRACE(testing::Message() << describe(m.matrices[0]));
    double best = std::numeric_limits<double>::infinity();
    std::int32_t expected = -1;
    for (const std::int32_t x : sample) {
      double sum = 0;
      // Sums along row x, from x to the others. The random matrices are not symmetric, so summing
      // down the column could pick another point.
      for (const std::int32_t y : sample) sum += m.matrices[0][x][y];
      // The strict comparison keeps the earlier point when sums are equal, and the test on
      // `expected` lets the first point in without a comparison.
      if (expected < 0 || sum < best) {
        best = sum;
        expected = x;
      }
    }
    EXPECT_EQ(m.medoidOf(0, sample), expected);
  }
}

TEST(DistanceMatrixClusteringTest, MedoidEdgeCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Matrix matrix;
    std::vector<std::int32_t> sample;
    std::int32_t medoid;
  };
  // A NaN compares false with everything, so a NaN sum cannot replace a candidate, and infinity is
  // not below an infinite start. When no sum qualifies, the first sampled point is returned, and
  // -1 is left for an empty sample. In the last case 5 and -2 fall outside the two points, so 1
  // remains.
  const Case cases[] = {
      {"equal sums: the first sampled", {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}, {2, 0, 1}, 2},
      {"a NaN sum never wins", {{nan, 1}, {1, 0}}, {0, 1}, 1},
      {"only NaN sums: the first sampled", {{0, nan}, {nan, 0}}, {1, 0}, 1},
      {"no sum below infinity: the first sampled", {{inf, inf}, {inf, inf}}, {1, 0}, 1},
      {"no point: none", {{0}}, {}, -1},
      {"points outside the family are ignored", {{0, 3}, {3, 0}}, {5, 1, -2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(single(c.matrix).medoidOf(0, c.sample), c.medoid);
  }
}

TEST(DistanceMatrixClusteringTest, TheSampledMedoidOfASetDecision) {
  BModel model;
  const Written w = writeSets(model, 8, 2, true);
  const std::uint32_t objective = model.createExpression(op::kCount);
  model.addOperand(objective, w.sets[0]);
  model.addObjective(objective, ObjectiveDirection::Minimize);
  testing_kernel::ConvertedModel converted(model);
  const NodeIndex set = converted.nodeOf[w.sets[0]];
  std::unique_ptr<KernelDag> kernel = converted.kernel();
  // The graph keeps working on the kernel and the solution it is given, so both are created before
  // it and, as locals, are destroyed after it.
  RootSolution best(*kernel);
  Dag dag(*kernel, &best, DagSettings{});
  RandomGenerator random(3);
  Matrix matrix = zeros(8);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) matrix[i][j] = (i - j) * (i - j);
  const ClusteringMatrices m = single(matrix);
  // An empty set has no medoid.
  EXPECT_EQ(m.sampledMedoid(0, dag, set, random, 300), -1);
  for (const int v : {1, 2, 3, 7}) ASSERT_TRUE(dag.addSetElement(set, v));
  // A sample at least the set's size takes every value: 3 is the medoid of
  // 1, 2, 3, 7 under squared differences (sums 41, 27, 21, 77).
  EXPECT_EQ(m.sampledMedoid(0, dag, set, random, 4), 3);
  // A sample of two: the medoid is one of the two drawn values, the first
  // of them on a tie (both sums equal).
  for (int round = 0; round < 20; ++round) {
    const std::int32_t medoid = m.sampledMedoid(0, dag, set, random, 2);
    EXPECT_TRUE(medoid == 1 || medoid == 2 || medoid == 3) << medoid;
  }
}

}  // namespace vorlan::distance_matrix_clustering_test
