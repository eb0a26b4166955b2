/*
 * Checks IpmHessianMatrix, a symmetric matrix held as triplets in which an off-diagonal entry
 * stands for both itself and its mirror. Entry lists go through makeHessian into a matrix, whose
 * products are compared either with hand-worked numbers or with a dense copy built by densify from
 * the same list. Further tests pin down what happens with null targets, oversized buffers and
 * repeated entries, and what state a newly created KKT system starts in. The tests share no state,
 * so they can run in any order.
 */
#include "nonlinear/ipm/IpmHessian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/linalg/IpmLinearSolver.h"

namespace vorlan {
namespace ipm_hessian_test {

struct Entry {
  std::int32_t row;
  std::int32_t col;
  double value;
};

// Adds the entries in list order without merging or sorting; the appendTo test relies on that
// order. Indices must lie in [0, n), since nothing here checks them.
std::unique_ptr<IpmHessianMatrix> makeHessian(std::int64_t n, const std::vector<Entry>& entries) {
  auto H = std::make_unique<IpmHessianMatrix>(n);
  for (const Entry& e : entries) H->entries().add(e.row, e.col, e.value);
  return H;
}

// The dense symmetric matrix the triplets stand for.
std::vector<std::vector<double>> densify(std::int64_t n, const std::vector<Entry>& entries) {
  std::vector<std::vector<double>> dense(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
  for (const Entry& e : entries) {
    // Adding rather than assigning makes repeated positions sum, as the triplets require.
    dense[static_cast<std::size_t>(e.row)][static_cast<std::size_t>(e.col)] += e.value;
    // A diagonal entry is its own mirror, so without this guard {1, 1, 3.0} would become 6 instead
    // of 3.
    if (e.row != e.col) dense[static_cast<std::size_t>(e.col)][static_cast<std::size_t>(e.row)] += e.value;
  }
  return dense;
}

// The expected quadraticForm is v'Hv with no factor of one half: a single diagonal 3 with v[1] = 5
// gives 3 * 5 * 5 = 75.
struct ProductCase {
  const char* name;
  std::int64_t n;
  std::vector<Entry> entries;
  std::vector<double> v;
  std::vector<double> product;
  double quadraticForm;
};

TEST(IpmHessianTest, MultiplyAndQuadraticFormCountDiagonalOnceAndOffDiagonalTwice) {
  // In the last case the duplicates sum to 3.5 on the diagonal and -2 off it. With v = (2, 1) the
  // product is (7 - 2, -4) = (5, -4) and the form is 2 * 5 - 4 = 6. These small values are exact
  // in binary, so EXPECT_EQ can be used.
  const std::vector<ProductCase> cases = {
      {"empty Hessian gives zero", 3, {}, {1.0, 2.0, 3.0}, {0.0, 0.0, 0.0}, 0.0},
      {"one diagonal entry", 2, {{1, 1, 3.0}}, {2.0, 5.0}, {0.0, 15.0}, 75.0},
      {"one off-diagonal entry", 2, {{0, 1, 2.0}}, {3.0, 5.0}, {10.0, 6.0}, 60.0},
      {"lower entry acts like its mirror", 2, {{1, 0, 2.0}}, {3.0, 5.0}, {10.0, 6.0}, 60.0},
      {"duplicates act as their sum", 2, {{0, 0, 1.0}, {0, 0, 2.5}, {0, 1, 1.0}, {0, 1, -3.0}}, {2.0, 1.0},
       {5.0, -4.0}, 6.0},
  };
  for (const ProductCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<IpmHessianMatrix> owned = makeHessian(c.n, c.entries);
    const IpmHessianMatrix& H = *owned;
    // The 99s would show up in the result if multiply added to the old contents instead of
    // overwriting them.
    std::vector<double> r(static_cast<std::size_t>(c.n), 99.0);
    H.multiply(c.v.data(), r.data());
    EXPECT_EQ(r, c.product);
    EXPECT_EQ(H.quadraticForm(c.v.data()), c.quadraticForm);
    // Counts stored triplets, not distinct positions, so the duplicates case expects 4.
    EXPECT_EQ(H.nonZeros(), static_cast<std::int64_t>(c.entries.size()));
  }
}

TEST(IpmHessianTest, MultiplyWithoutTargetStorageTouchesNothing) {
  const std::unique_ptr<IpmHessianMatrix> owned = makeHessian(2, {{0, 0, 1.0}, {0, 1, 2.0}});
    IpmHessianMatrix& H = *owned;
  const std::vector<double> v = {1.0, 2.0};
  H.multiply(v.data(), nullptr);
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(H.nonZeros(), 2);
  EXPECT_EQ(H.entries().values, (std::vector<double>{1.0, 2.0}));
}

TEST(IpmHessianTest, MultiplyZeroesOnlyTheFirstOrderEntries) {
  const std::unique_ptr<IpmHessianMatrix> owned = makeHessian(2, {{0, 1, 1.0}});
    const IpmHessianMatrix& H = *owned;
  // One element longer than the order, so a write past the second entry would change the last 7.
  std::vector<double> r = {7.0, 7.0, 7.0};
  const std::vector<double> v = {1.0, 2.0};
  H.multiply(v.data(), r.data());
  EXPECT_EQ(r, (std::vector<double>{2.0, 1.0, 7.0}));
}

TEST(IpmHessianTest, ProductsMatchTheDenseMatrixOnRandomTriangles) {
  // The fixed seed repeats the same matrices on every run, so a reported round can be reproduced.
  std::mt19937_64 rng(20261219);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int round = 0; round < 40; ++round) {
    const std::int64_t n = 1 + static_cast<std::int64_t>(rng() % 9);
    // Ranges from 0 to 24, so empty matrices can occur, and small orders get many repeats.
    const std::size_t count = rng() % 25;
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < count; ++k) {
      auto i = static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(n));
      auto j = static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(n));
      entries.push_back({i, j, value(rng)});  // either triangle, repeats allowed
    }
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = value(rng);
    const std::unique_ptr<IpmHessianMatrix> owned = makeHessian(n, entries);
    const IpmHessianMatrix& H = *owned;
    const auto dense = densify(n, entries);
    std::vector<double> r(static_cast<std::size_t>(n));
    H.multiply(v.data(), r.data());
    double form = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      double expected = 0.0;
      for (std::size_t j = 0; j < v.size(); ++j) expected += dense[i][j] * v[j];
      EXPECT_NEAR(r[i], expected, 1e-12) << "round " << round << " row " << i;
      // Built from the dense product rather than from r, so an error in multiply cannot hide one
      // in quadraticForm.
      form += v[i] * expected;
    }
    EXPECT_NEAR(H.quadraticForm(v.data()), form, 1e-11) << "round " << round;
    std::vector<double> v2 = v;
    // Exact equality, unlike the tolerances above: both calls must give the same rounded result.
    EXPECT_EQ(H.quadraticForm(v.data()), H.entries().symmetricQuadraticForm(v2)) << "round " << round;
  }
}

TEST(IpmHessianTest, AppendToAddsTheEntriesInStorageOrderAfterTheTargets) {
  const std::unique_ptr<IpmHessianMatrix> owned = makeHessian(3, {{2, 2, 1.0}, {0, 1, -2.0}, {2, 2, 3.0}});
    const IpmHessianMatrix& H = *owned;
  SparseTripletMatrix target;
  // The target is larger than the Hessian, which shows that appending keeps its dimensions and
  // does not shift the indices.
  target.nbRows = 5;
  target.nbCols = 5;
  target.add(4, 4, 9.0);
  H.appendTo(&target);
  EXPECT_EQ(target.rows, (std::vector<std::int32_t>{4, 2, 0, 2}));
  EXPECT_EQ(target.cols, (std::vector<std::int32_t>{4, 2, 1, 2}));
  EXPECT_EQ(target.values, (std::vector<double>{9.0, 1.0, -2.0, 3.0}));
  EXPECT_EQ(target.nbRows, 5);
  H.appendTo(nullptr);  // ignored
  EXPECT_EQ(H.nonZeros(), 3);
}

TEST(IpmHessianTest, ConstructionGivesAnEmptySquareMatrixOfTheOrder) {
  const IpmHessianMatrix H(4);
  EXPECT_EQ(H.order(), 4);
  EXPECT_EQ(H.entries().nbRows, 4);
  EXPECT_EQ(H.entries().nbCols, 4);
  EXPECT_EQ(H.nonZeros(), 0);
}

TEST(IpmHessianTest, CreatesAFreshAugmentedSystem) {
  IpmHessianMatrix H(2);
  std::unique_ptr<IpmAbstractKKTSystem> system = H.createKKTSystem();
  auto* augmented = dynamic_cast<IpmAugmentedSystem*>(system.get());
  // ASSERT ends the test here on a failed cast, before the pointer is dereferenced below.
  ASSERT_NE(augmented, nullptr);
  EXPECT_FALSE(augmented->stopped());
  EXPECT_TRUE(augmented->callbacks().empty());
  EXPECT_FALSE(augmented->matrix().has_value());
  EXPECT_EQ(augmented->linearSolver().dimension(), -1);
  EXPECT_FALSE(augmented->linearSolver().hasDoubleFactor());
  EXPECT_FALSE(augmented->linearSolver().hasExtendedFactor());
  // The first system is still alive here, so equal addresses could only mean that the same object
  // was handed out twice.
  EXPECT_NE(H.createKKTSystem().get(), system.get());
}

}  // namespace ipm_hessian_test
}  // namespace vorlan
