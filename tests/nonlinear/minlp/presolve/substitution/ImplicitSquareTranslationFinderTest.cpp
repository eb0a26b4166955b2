// The implicit square translation finder: the equalities it adds between
// squares of affine functions of one variable, checked on the cases and on
// random ones against the squares themselves.
#include "nonlinear/minlp/presolve/substitution/ImplicitSquareTranslationFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"

#include "../PresolveTestSupport.h"

namespace vorlan::ImplicitSquareTranslationFinderTest {

using presolve_test_support::PresolveState;

// x, w = a x + b (through a w - a x - b = 0, written with coefficient `k`
// on w), s = x^2, t = w^2.
struct Squares {
  std::uint64_t x, w, s, t;
};

Squares build(PresolveState& st, double a, double b, double k = 1.0) {
  Squares q{};
  q.x = st.model.addFloatVariable(-10, 10);
  q.w = st.model.addFloatVariable(-100, 100);
  q.s = st.model.addFloatVariable(0, 100);
  q.t = st.model.addFloatVariable(0, 10000);
  st.model.addLinearEq2(k, q.w, -k * a, q.x, -k * b);
  st.model.addUnaryRelation(q.s, q.x, UnaryKind::Square);
  st.model.addUnaryRelation(q.t, q.w, UnaryKind::Square);
  return q;
}

const SparseLinearEq& addedRow(const FactoredModel& model) { return model.linearEqs.back(); }

double residual(const SparseLinearEq& row, const std::vector<double>& point) {
  double r = row.constant;
  for (std::size_t k = 0; k < row.indices.size(); ++k) r += row.coefficients[k] * point[row.indices[k]];
  return r;
}

// w = x + 1: t = s + 2 x + 1, found once.
TEST(ImplicitSquareTranslationFinderTest, TranslatedSquare) {
  PresolveState st;
  const Squares q = build(st, 1, 1);
  st.model.finalize();
  ImplicitSquareTranslationFinder action;
  action.apply(st.start(), 0);
  EXPECT_EQ(action.reductions, 1u);
  ASSERT_EQ(st.model.linearEqs.size(), 2u);
  const SparseLinearEq& row = addedRow(st.model);
  EXPECT_EQ(row.indices, (std::vector<std::uint64_t>{q.x, q.s, q.t}));
  EXPECT_EQ(row.coefficients, (std::vector<double>{2.0, 1.0, -1.0}));
  EXPECT_EQ(row.constant, 1.0);
  EXPECT_NE(st.model.unaryRelations[0].result, kDeletedIndex);
}

// w = 2 x: 4 s - t = 0 and s = x^2 is implied, so deleted.
TEST(ImplicitSquareTranslationFinderTest, ProportionalSquareIsDeleted) {
  PresolveState st;
  const Squares q = build(st, 2, 0);
  st.model.finalize();
  ImplicitSquareTranslationFinder action;
  action.apply(st.start(), 0);
  EXPECT_EQ(action.reductions, 2u);
  const SparseLinearEq& row = addedRow(st.model);
  EXPECT_EQ(row.indices, (std::vector<std::uint64_t>{q.s, q.t}));
  EXPECT_EQ(row.coefficients, (std::vector<double>{4.0, -1.0}));
  EXPECT_EQ(row.constant, 0.0);
  EXPECT_EQ(st.model.unaryRelations[0].result, kDeletedIndex);
  EXPECT_NE(st.model.unaryRelations[1].result, kDeletedIndex);
}

TEST(ImplicitSquareTranslationFinderTest, ExistingEqualityIsNotRepeated) {
  PresolveState st;
  const Squares q = build(st, 1, 1);
  st.model.addLinearEq3(2, q.x, 1, q.s, -1, q.t, 1);
  st.model.finalize();
  ImplicitSquareTranslationFinder action;
  action.apply(st.start(), 0);
  EXPECT_EQ(action.reductions, 0u);
  EXPECT_EQ(st.model.linearEqs.size(), 2u);
}

// Random affine links (any scaling of the linking row): the added row
// vanishes wherever s = x^2, t = w^2 and w = a x + b hold.
TEST(ImplicitSquareTranslationFinderTest, AddedEqualityHoldsOnTheSquares) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> coefficient(-3, 3);
  for (int trial = 0; trial < 200; ++trial) {
    const double a = std::round(coefficient(rng) * 4) / 4;
    const double b = std::round(coefficient(rng) * 4) / 4;
    const double k = trial % 3 == 0 ? 0.5 : (trial % 3 == 1 ? -2.0 : 1.0);
    if (a == 0) continue;
    SCOPED_TRACE(::testing::Message() << "w = " << a << " x + " << b << ", row scaled by " << k);
    PresolveState st;
    const Squares q = build(st, a, b, k);
    st.model.finalize();
    ImplicitSquareTranslationFinder action;
    action.apply(st.start(), 0);
    ASSERT_GE(action.reductions, 1u);
    const SparseLinearEq& row = addedRow(st.model);
    for (const double x : {-2.0, -0.5, 0.0, 1.0, 3.5}) {
      std::vector<double> point(4);
      point[q.x] = x;
      point[q.w] = a * x + b;
      point[q.s] = x * x;
      point[q.t] = point[q.w] * point[q.w];
      EXPECT_NEAR(residual(row, point), 0.0, 1e-9) << "at x = " << x;
    }
    // Proportional arguments only: the first square goes.
    EXPECT_EQ(st.model.unaryRelations[0].result == kDeletedIndex, b == 0.0);
  }
}

}  // namespace vorlan::ImplicitSquareTranslationFinderTest
