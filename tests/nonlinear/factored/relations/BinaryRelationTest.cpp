/*
 * Exercises the operations that a two-variable relation inherits from its base, checking them
 * against numbers worked out by hand. A small cubic relation supplies the overrides needed to
 * create an object, and a helper then plants chosen values in its public derivative cache. The
 * gradient, Hessian and penalty operations read that cache, so the tests can call them without
 * evaluating a point first. Further tests cover index rewriting, the violation scale and copying.
 */
#include "nonlinear/factored/relations/BinaryRelation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/sparse/SparsityPattern.h"

namespace vorlan {
namespace binary_relation_test {

// y = x^3 with residual x^3 - y: the smallest relation over the shared
// base. Its presolve operations know nothing; only evaluation and the
// derivative cache are real.
class CubeRelation final : public PresolvableBinaryConstraint {
public:
  CubeRelation(std::uint64_t x, std::uint64_t y) : PresolvableBinaryConstraint(x, y) {}

  bool isMilpRepresentable(const FactoredDomain&) const override { return false; }
  bool isMonotone(const FactoredDomain&) const override { return true; }
  void normalize(const FactoredDomain&) override {}
  // Solves the relation for the result and writes it into the same point, so a following evaluate
  // on that point returns a zero residual when argument and result differ.
  void computeValue(std::vector<double>& point, std::uint64_t, const FactoredDomain&) override {
    point[result] = point[argument] * point[argument] * point[argument];
  }
  void inferIntegrality(FactoredDomain&) override {}
  void propagateSigns(FactoredDomain&) override {}
  void tightenBounds(FactoredDomain&) override {}
  void propagateLocks(DirectionTracker&, std::uint8_t) override {}
  void reserveRelaxation(RelaxationRowLists&, const FactoredDomain&) override {}
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  void addBoundRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  // The cache receives the cube alone, while the return value is the residual. With x = 2 and y =
  // 5, cachedValue becomes 8 and 3 is returned.
  double evaluate(const std::vector<double>& point) override {
    const double x = point[argument];
    cachedValue = x * x * x;
    return cachedValue - point[result];
  }
  // Derivatives of the residual x^3 - y, so gradY is the constant -1 and both second derivatives
  // involving y vanish. At x = 2, gradX and hessXX are both 12. cachedValue is left as it was.
  void computeDerivatives(const std::vector<double>& point) override {
    const double x = point[argument];
    gradX = 3 * x * x;
    gradY = -1;
    hessXX = 6 * x;
    hessXY = 0;
    hessYY = 0;
  }
  bool isValid() const override { return true; }
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  void recordViolation(BranchingStatistics&, const std::vector<double>&) const override {}
  std::string toString() const override { return "x" + std::to_string(result) + " = x" + std::to_string(argument) + "^3"; }
};

// A relation whose cache holds chosen numbers, so that every base operation
// can be checked against hand-computed values.
CubeRelation withCache(std::uint64_t x, std::uint64_t y) {
  // The five numbers differ in magnitude, so a swapped or misplaced term changes the expected
  // result. They are not derivatives of the cube, and calling computeDerivatives afterwards would
  // overwrite them.
  CubeRelation r(x, y);
  r.gradX = 2;
  r.gradY = -3;
  r.hessXX = 5;
  r.hessXY = 7;
  r.hessYY = 11;
  return r;
}

// Starts from zeros because the dense operations add into the matrix, which leaves their
// contribution readable directly from the n * n values.
DenseMatrix zeroMatrix(std::uint64_t n) { return DenseMatrix{n, std::vector<double>(n * n, 0.0)}; }

TEST(BinaryRelationTest, StructureAndCounts) {
  const CubeRelation r(1, 4);
  const FactoredConstraint& c = r;
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c.nbVariables(), 2u);
  EXPECT_FALSE(c.isLinear());
  EXPECT_FALSE(c.isConvex());
  // Three entries cover the argument diagonal, the mixed term and the result diagonal; the
  // symmetric mixed term counts once.
  EXPECT_EQ(c.nbHessianEntries(), 3u);
  EXPECT_EQ(c.nbPenaltyHessianEntries(), 3u);
  EXPECT_EQ(c.hessianProductCost(), 3u);
  EXPECT_EQ(c.penaltyHessianProductCost(), 3u);
  EXPECT_EQ(r.cachedValue, 0.0);
  EXPECT_EQ(r.gradX, 0.0);
  EXPECT_EQ(r.hessYY, 0.0);
}

TEST(BinaryRelationTest, GradientOperations) {
  const CubeRelation r = withCache(3, 1);
  // Starting from ones shows that the terms are added, not assigned: entry 3 becomes 1 + 0.5 * 2 =
  // 2 and entry 1 becomes 1 - 0.5 * 3 = -0.5.
  std::vector<double> g(5, 1.0);
  r.addScaledGradientUncompensated(g, 0.5);
  EXPECT_EQ(g, (std::vector<double>{1, -0.5, 1, 2, 1}));

  // One vector starts too long and the other too short, so old contents must be replaced and both
  // must end with two elements. The argument comes first even though its index, 3, is the larger.
  std::vector<std::uint64_t> indices = {9, 9, 9};
  std::vector<double> values = {9};
  r.getGradient(&indices, &values);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{3, 1}));
  EXPECT_EQ(values, (std::vector<double>{2, -3}));

  // Only one vector given: that one is filled, nothing else is touched.
  std::vector<double> onlyValues = {4, 4, 4};
  r.getGradient(nullptr, &onlyValues);
  EXPECT_EQ(onlyValues, (std::vector<double>{2, -3}));
  std::vector<std::uint64_t> onlyIndices;
  r.getGradient(&onlyIndices, nullptr);
  EXPECT_EQ(onlyIndices, (std::vector<std::uint64_t>{3, 1}));
}

TEST(BinaryRelationTest, CompensatedGradientKeepsTheLowOrderBits) {
  CubeRelation r(0, 1);
  r.gradX = 1;
  r.gradY = -1;
  std::vector<CompensatedPair> acc(2);
  // Neighbouring doubles are 2 apart at this size. The first added 1 is lost from the sum and kept
  // in error; the second brings the pending amount to 2, which the sum can represent, so error
  // returns to zero. The second pair mirrors this with negative signs.
  acc[0].sum = 1e16;
  acc[1].sum = -1e16;
  r.addScaledGradient(acc, 1.0);  // 1e16 + 1 is not a double
  EXPECT_EQ(acc[0].sum, 1e16);
  EXPECT_EQ(acc[0].error, 1.0);  // the pair still holds the 1
  r.addScaledGradient(acc, 1.0);
  EXPECT_EQ(acc[0].sum, 1e16 + 2);
  EXPECT_EQ(acc[0].error, 0.0);
  EXPECT_EQ(acc[1].sum, -1e16 - 2);
  EXPECT_EQ(acc[1].error, 0.0);
}

TEST(BinaryRelationTest, HessianTriplesKeepRowAtMostColumn) {
  struct Case {
    std::uint64_t x, y;
    std::vector<std::uint64_t> rows, columns;
  };
  // The triples keep the order argument diagonal, mixed, result diagonal, whichever index is
  // larger. Only the mixed pair is swapped: for (4, 1) it is stored as row 1, column 4. With a
  // single variable the three triples share one position and are not merged.
  const std::vector<Case> cases = {
      {1, 4, {1, 1, 4}, {1, 4, 4}},
      {4, 1, {4, 1, 1}, {4, 4, 1}},  // argument above result
      {2, 2, {2, 2, 2}, {2, 2, 2}},  // one variable
  };
  for (const Case& c : cases) {
    const CubeRelation r = withCache(c.x, c.y);
    std::vector<std::uint64_t> rows = {8}, columns;
    std::vector<double> values;
    r.getHessian(&rows, &columns, &values);
    EXPECT_EQ(rows, c.rows) << c.x << " " << c.y;
    EXPECT_EQ(columns, c.columns) << c.x << " " << c.y;
    EXPECT_EQ(values, (std::vector<double>{5, 7, 11})) << c.x << " " << c.y;
    std::vector<double> onlyValues;
    r.getHessian(nullptr, nullptr, &onlyValues);
    EXPECT_EQ(onlyValues, (std::vector<double>{5, 7, 11}));
  }
}

TEST(BinaryRelationTest, HessianProductsAndDenseForms) {
  const CubeRelation r = withCache(0, 2);
  // The 100 belongs to a variable outside the relation, so any accidental use of it would show up
  // in the result.
  const std::vector<double> v = {1, 100, -2};
  std::vector<double> out(3, 0.0);
  r.addScaledHessianProduct(v, out, 2.0);
  // H = [[5, 7], [7, 11]] on (x0, x2): H v = (5 - 14, 7 - 22).
  EXPECT_EQ(out, (std::vector<double>{-18, 0, -30}));
  std::vector<double> penalty(3, 0.0);
  r.addScaledPenaltyHessianProduct(v, penalty, 2.0);
  // g = (2, -3): t = 2 (2 + 6) = 16.
  EXPECT_EQ(penalty, (std::vector<double>{32, 0, -48}));

  DenseMatrix h = zeroMatrix(3);
  r.addScaledHessianDense(h, 2.0);
  // Both triangles are filled: the mixed term 2 * 7 = 14 appears at (0, 2) and (2, 0), the
  // diagonals are 10 and 22, and the row and column of variable 1 stay zero.
  EXPECT_EQ(h.values, (std::vector<double>{10, 0, 14, 0, 0, 0, 14, 0, 22}));
  DenseMatrix p = zeroMatrix(3);
  r.addScaledPenaltyHessianDense(p, 2.0);
  // The penalty form is the factor times the outer product of the gradient: 2 * 4 = 8, 2 * -6 =
  // -12 and 2 * 9 = 18.
  EXPECT_EQ(p.values, (std::vector<double>{8, 0, -12, 0, 0, 0, -12, 0, 18}));
}

// When argument and result coincide, both mirrored mixed terms land on the same diagonal cell, so
// 7 counts twice and the sum is 30. The penalty sum is 1, the square of the combined gradient 2 -
// 3.
TEST(BinaryRelationTest, OneVariableRelationAddsEveryTermToTheDiagonal) {
  const CubeRelation r = withCache(1, 1);
  DenseMatrix h = zeroMatrix(2);
  r.addScaledHessianDense(h, 1.0);
  EXPECT_EQ(h.values, (std::vector<double>{0, 0, 0, 5 + 7 + 7 + 11}));
  DenseMatrix p = zeroMatrix(2);
  r.addScaledPenaltyHessianDense(p, 1.0);
  EXPECT_EQ(p.values, (std::vector<double>{0, 0, 0, 4 - 6 - 6 + 9}));
}

TEST(BinaryRelationTest, PatternsAndSparseValues) {
  const CubeRelation r = withCache(3, 1);
  SparsityPattern pattern;
  r.addHessianPattern(pattern);
  r.addPenaltyHessianPattern(pattern);
  ASSERT_EQ(pattern.entries().size(), 6u);
  // Each call appends its own three entries, duplicates included. The mixed entry is (argument,
  // result) as given, here (3, 1), without the row and column ordering that getHessian applies.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{3, 3}, {3, 1}, {1, 1},
                                                                          {3, 3}, {3, 1}, {1, 1}};
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(pattern.entries()[k].row, expected[k].first) << k;
    EXPECT_EQ(pattern.entries()[k].column, expected[k].second) << k;
  }

  // Entries 0..8 map to value slots 8..0; one skipped block in between.
  std::vector<std::uint64_t> positions = {8, 7, 6, 5, 4, 3, 2, 1, 0};
  std::vector<double> values(9, 0.0);
  HessianValueCursor cursor{0, &positions, &values};
  // The cursor consumes positions in the order the pattern entries were added, so value calls must
  // follow the pattern calls. Diagonal terms take half the factor and the mixed term all of it: 5,
  // 14 and 11 go to slots 8, 7 and 6. The penalty block likewise writes 4, -12 and 9 to slots 2, 1
  // and 0.
  r.addScaledHessianValues(cursor, 2.0);
  r.skipHessianValues(cursor);
  r.addScaledPenaltyHessianValues(cursor, 2.0);
  EXPECT_EQ(cursor.entry, 9u);
  EXPECT_EQ(values, (std::vector<double>{9, -12, 4, 0, 0, 0, 11, 14, 5}));
  // Twelve lies past the nine positions, so a skip must advance the counter without looking a
  // position up.
  r.skipPenaltyHessianValues(cursor);
  EXPECT_EQ(cursor.entry, 12u);
}

TEST(BinaryRelationTest, RenumberingRewritesBothIndicesAndKeepsTheCache) {
  // Indexed by old variable, holding the new one: 2 becomes 3 and 3 becomes 1. Each index must be
  // mapped exactly once, since mapping 2 twice would give 1.
  const std::vector<std::uint64_t> map = {5, 0, 3, 1};
  for (int operation = 0; operation < 3; ++operation) {
    CubeRelation r = withCache(2, 3);
    r.cachedValue = 42;
    if (operation == 0) r.renumberVariables(map);
    if (operation == 1) r.permuteVariables(map);
    if (operation == 2) r.mergeVariables(map, 1e300);  // epsilon plays no part
    EXPECT_EQ(r.argument, 3u) << operation;
    EXPECT_EQ(r.result, 1u) << operation;
    EXPECT_EQ(r.cachedValue, 42) << operation;
    EXPECT_EQ(r.hessXY, 7) << operation;
  }
  CubeRelation r = withCache(2, 3);
  // Both variables are named in the substitutions, yet the relation keeps its indices and its
  // cached gradient.
  r.substituteVariables({{2, 10.0, 1.0}, {3, -1.0, 0.0}}, 0.5);
  EXPECT_EQ(r.argument, 2u);
  EXPECT_EQ(r.result, 3u);
  EXPECT_EQ(r.gradX, 2);
}

TEST(BinaryRelationTest, ViolationScaleIsTheResultMagnitudeAtLeastOne) {
  const CubeRelation r(0, 1);
  const std::vector<std::pair<double, double>> cases = {{-0.25, 1}, {-40, 40}, {0, 1}, {3.5, 3.5}, {1, 1}};
  for (const auto& [y, scale] : cases) {
    // The argument value 1000 must not influence the scale, which is max(1, |y|): -40 gives 40 and
    // -0.25 gives 1.
    EXPECT_EQ(r.violationScale({1000, y}), scale) << y;
  }
}

TEST(BinaryRelationTest, CopiesAreMemberWise) {
  CubeRelation r = withCache(6, 2);
  r.cachedValue = -1.5;
  const CubeRelation copy = r;
  EXPECT_EQ(copy.argument, 6u);
  EXPECT_EQ(copy.result, 2u);
  EXPECT_EQ(copy.cachedValue, -1.5);
  EXPECT_EQ(copy.gradY, -3);
  EXPECT_EQ(copy.hessYY, 11);
  EXPECT_EQ(copy.toString(), "x2 = x6^3");
}

}  // namespace binary_relation_test
}  // namespace vorlan
