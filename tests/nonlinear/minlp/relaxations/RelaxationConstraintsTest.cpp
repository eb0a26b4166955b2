/*
 * Tests four kinds of relaxation row, each read as g(point) <= 0: odd-power rows made of a curve
 * piece and a line piece, product rows in cone form, and linear rows in two or three variables.
 * The early tests compare values, derivatives, answers to queries, scaling and texts with tables
 * of numbers worked out by hand. Later tests draw random rows from fixed seeds and check
 * derivatives by finite differences. The last group builds rows for a box, through envelopes or
 * relations, and demands that feasible points of the box satisfy them. Rows keep caches that
 * evaluate writes, so the tests call evaluate before computeDerivatives, and on non-const rows.
 */
#include "nonlinear/minlp/relaxations/RelaxationConstraints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "RelaxationDerivativeChecks.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"
#include "nonlinear/models/RelaxationRows.h"

namespace vorlan {
namespace relaxation_constraints_test {

// Used as a threshold or as a sign, NaN marks a row as switched off: such a row reports isValid()
// false, evaluates to 0 and has zero derivatives.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Rng = std::mt19937_64;
using relaxation_derivative_checks::Matrix;

// The engine's sequence is fixed by the standard, but the distributions are not, so a seed repeats
// the same cases only with the same standard library.
double uniform(Rng& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

std::string pointText(const std::vector<double>& point) {
  std::ostringstream out;
  // 17 significant digits are enough to read a double back exactly, so a failing point can be
  // pasted into a new test.
  out.precision(17);
  for (std::size_t v = 0; v < point.size(); ++v) out << "x" << v << " = " << point[v] << "; ";
  return out.str();
}

// Returns x^(2k+1), the odd power that a row with half exponent k stands for: k = 1 gives x^3 and
// k = 4 gives x^9. It multiplies step by step, and the sign of x survives because the factor x * x
// is never negative.
double power(double x, std::uint64_t k) {
  double c = x;
  for (std::uint64_t i = 0; i < k; ++i) c = x * x * c;
  return c;
}

// Serves OddPowerOver and OddPowerUnder alike. x is the argument and y the variable bounded by the
// curve, so callers must keep this order; k is the half exponent, not the exponent.
template <class Row>
Row powerRow(std::uint64_t x, std::uint64_t y, std::uint64_t k, double t, double slope, double intercept) {
  Row row(x, y, k);
  row.threshold = t;
  row.slope = slope;
  row.intercept = intercept;
  return row;
}

// k keeps its sign here, while ex and ey are the signs that make ex * x and ey * y nonnegative. A
// NaN sign switches the row off.
ProductRelaxation productRow(std::uint64_t x, std::uint64_t y, double k, double ex, double ey) {
  ProductRelaxation row(x, y, k);
  row.signX = ex;
  row.signY = ey;
  return row;
}

// The constant stands on the left-hand side: the row reads ca * a + cb * b + c0 <= 0.
Relax2 relax2(std::uint64_t a, std::uint64_t b, double ca, double cb, double c0) {
  Relax2 row;
  row.firstVar = a;
  row.secondVar = b;
  row.firstCoef = ca;
  row.secondCoef = cb;
  row.constant = c0;
  return row;
}

Relax3 relax3(std::uint64_t a, std::uint64_t b, std::uint64_t c, double ca, double cb, double cc, double c0) {
  Relax3 row;
  row.firstVar = a;
  row.secondVar = b;
  row.thirdVar = c;
  row.firstCoef = ca;
  row.secondCoef = cb;
  row.thirdCoef = cc;
  row.constant = c0;
  return row;
}

// --- values and derivatives of the two-variable rows on given cases ---

struct BinaryCase {
  // One row, one point and the numbers expected there. The fields are filled by position in the
  // table, so their order matters: value, two first derivatives, then the three second
  // derivatives.
  std::string name;
  // A factory rather than a row: the table is built from a braced list, which copies its elements,
  // and a unique_ptr cannot be copied.
  std::function<std::unique_ptr<BinaryConstraint>()> make;
  double x, y;
  double value, gradX, gradY, hessXX, hessXY, hessYY;
};

std::vector<BinaryCase> binaryCases() {
  using Over = OddPowerOver;
  using Under = OddPowerUnder;
  // An over-row has the value y - x^3 below the threshold and y - (s x + q) from it on. With t =
  // 1, s = 3, q = -2 the point (2, 5) gives 5 - 4 = 1.
  const auto over = [](double t, double s, double q) {
    return [=] { return std::make_unique<Over>(powerRow<Over>(0, 1, 1, t, s, q)); };
  };
  // An under-row has the opposite sign and the pieces swapped: s x + q - y up to the threshold and
  // x^3 - y beyond. With t = -1, s = 3, q = 2 the point (-2, -9) gives -4 + 9 = 5.
  const auto under = [](double t, double s, double q) {
    return [=] { return std::make_unique<Under>(powerRow<Under>(0, 1, 1, t, s, q)); };
  };
  // The expected numbers follow from u = ex x - ey y and r = sqrt(u^2 + 4|k|): the value is r -
  // (ex x + ey y), the gradient is ex (u / r - 1) and ey (-u / r - 1), and the second derivatives
  // have the size 4|k| / r^3. For k = 2 at (-2, -1) with both signs -1, u = 1 and r = 3, so gradX
  // = 2/3 and hessXX = 8/27.
  const auto product = [](double k, double ex, double ey) {
    return [=] { return std::make_unique<ProductRelaxation>(productRow(0, 1, k, ex, ey)); };
  };
  const double r8 = std::sqrt(8.0);
  return {
      // y <= x^3 below 1, y <= 3x - 2 from 1 on.
      {"over, power piece", over(1, 3, -2), 0.5, 0.2, 0.2 - 0.125, -0.75, 1, -3, 0, 0},
      {"over, linear piece", over(1, 3, -2), 2, 5, 1, -3, 1, 0, 0, 0},
      // At the threshold the line is used: -5 x + 0, not x^3.
      {"over at the threshold", over(1, 5, 0), 1, 0, -5, -5, 1, 0, 0, 0},
      {"over, power piece at 0", over(1, 3, -2), 0, 0.5, 0.5, 0, 1, 0, 0, 0},
      {"over, negative x", over(-1, 3, 2), -2, -9, -1, -12, 1, 12, 0, 0},
      {"over, switched off", over(kNaN, 3, -2), 0.5, 0.2, 0, 0, 0, 0, 0, 0},
      // y >= 3x + 2 up to -1, y >= x^3 beyond.
      {"under, power piece", under(-1, 3, 2), 2, 5, 3, 12, -1, 12, 0, 0},
      {"under, linear piece", under(-1, 3, 2), -2, -9, 5, 3, -1, 0, 0, 0},
      {"under at the threshold", under(-1, 5, 0), -1, 0, -5, 5, -1, 0, 0, 0},
      {"under, power piece at 0", under(-1, 3, 2), 0, 0.5, -0.5, 0, -1, 0, 0, 0},
      {"under, switched off", under(kNaN, 3, 2), 2, 5, 0, 0, 0, 0, 0, 0},
      // sqrt((x - y)^2 + 4) - (x + y) for k = 1 and positive factors.
      {"product at (1, 1)", product(1, 1, 1), 1, 1, 0, -1, -1, 0.5, -0.5, 0.5},
      {"product at (2, 2)", product(1, 1, 1), 2, 2, -2, -1, -1, 0.5, -0.5, 0.5},
      {"product at (0.5, 0.5)", product(1, 1, 1), 0.5, 0.5, 1, -1, -1, 0.5, -0.5, 0.5},
      // Negative factors: -x and -y in the cone, |k| = 2 for k = 2.
      {"product, negative factors", product(2, -1, -1), -2, -1, std::sqrt(9.0) - 3, 2.0 / 3.0,
       4.0 / 3.0, 8.0 / 27.0, -8.0 / 27.0, 8.0 / 27.0},
      // Opposite signs: x > 0 > y, k = -2: u = x + y.
      {"product, opposite signs", product(-2, 1, -1), 1, -1, r8 - 2, -1, 1, 8 / (r8 * r8 * r8),
       8 / (r8 * r8 * r8), 8 / (r8 * r8 * r8)},
      {"product, switched off", product(1, kNaN, 1), 1, 1, 0, 0, 0, 0, 0, 0},
  };
}

TEST(RelaxationConstraintsTest, TwoVariableRowsValuesAndDerivatives) {
  for (const BinaryCase& c : binaryCases()) {
    std::unique_ptr<BinaryConstraint> row = c.make();
    // Stale caches from another point must not leak into the switched-off
    // rows' derivatives.
    row->gradX = row->gradY = row->hessXX = row->hessXY = row->hessYY = 7.0;
    // The point holds just the two variables, because the factories put x at index 0 and y at
    // index 1.
    const std::vector<double> point = {c.x, c.y};
    // evaluate has to come before computeDerivatives, since it is the call that stores the power
    // or the root for this point. The comparison allows a few units in the last place, which the
    // entries with square roots and thirds need.
    EXPECT_DOUBLE_EQ(row->evaluate(point), c.value) << c.name;
    row->computeDerivatives(point);
    EXPECT_DOUBLE_EQ(row->gradX, c.gradX) << c.name;
    EXPECT_DOUBLE_EQ(row->gradY, c.gradY) << c.name;
    EXPECT_DOUBLE_EQ(row->hessXX, c.hessXX) << c.name;
    EXPECT_DOUBLE_EQ(row->hessXY, c.hessXY) << c.name;
    EXPECT_DOUBLE_EQ(row->hessYY, c.hessYY) << c.name;
  }
}

TEST(RelaxationConstraintsTest, PowerRowsCacheThePowerOnTheirPowerPieceOnly) {
  // Half exponent 2 means x^5, and the line takes over from x = 1 on.
  OddPowerOver over = powerRow<OddPowerOver>(0, 1, 2, 1, 5, -4);
  over.evaluate({0.5, 0});
  // 0.5^5 = 0.03125 is a power of two and has no rounding error, so exact equality is a fair
  // demand.
  EXPECT_EQ(over.cachedValue, 0.03125);
  over.evaluate({3, 0});  // linear piece: the cache keeps its value
  EXPECT_EQ(over.cachedValue, 0.03125);
  OddPowerUnder under = powerRow<OddPowerUnder>(0, 1, 3, -1, 1, 0);
  // Half exponent 3 means x^7, so x = 2 gives 128; the point lies above the threshold -1, where an
  // under-row uses its power.
  under.evaluate({2, 0});
  EXPECT_EQ(under.cachedValue, 128.0);
  ProductRelaxation product = productRow(0, 1, -4, 1, -1);
  // With k = -4 and signs 1 and -1, u = 3 + 0 = 3 and 4|k| = 16. The root 5 and the value 5 - 3 =
  // 2 are both whole numbers and can be compared exactly.
  EXPECT_EQ(product.evaluate({3, 0}), 2.0);  // sqrt(9 + 16) - 3
  EXPECT_EQ(product.root, 5.0);
  EXPECT_EQ(product.cachedValue, 2.0);
}

TEST(RelaxationConstraintsTest, LinearPiecesAreSummedWithoutLossAndNeverReadNaN) {
  // y - s x - q with y = 1e16, s x = 1e16 - 2, q = 1: exactly 1.
  OddPowerOver over = powerRow<OddPowerOver>(0, 1, 1, -kNaN, 1, 1);
  // A threshold far below the arguments puts the over-row on its line; for the under-row the
  // threshold has to be far above them.
  over.threshold = -1e300;
  // Doubles near 1e16 are 2 apart, so the order of summation shows. Forming s x + q first would
  // round 1e16 - 1 up to 1e16 and give 0 instead of 1.
  EXPECT_EQ(over.evaluate({1e16 - 2, 1e16}), 1.0);
  OddPowerUnder under = powerRow<OddPowerUnder>(0, 1, 1, 1e300, 1, 1);
  EXPECT_EQ(under.evaluate({1e16 - 2, 1e16}), -1.0);
  // A NaN argument takes the linear piece and reads as violated.
  EXPECT_EQ(over.evaluate({kNaN, 0}), std::numeric_limits<double>::infinity());
  // Infinity is needed because a NaN result would fail every comparison, and a test such as g >
  // tolerance would then take the point for feasible.
  EXPECT_EQ(under.evaluate({kNaN, 0}), std::numeric_limits<double>::infinity());
  // Linear rows likewise.
  Relax3 row = relax3(0, 1, 2, 1, 1, 1, -1);
  // The linear rows are evaluated through the base class, the way a solver holding mixed rows
  // would see them.
  FactoredConstraint& constraint = row;
  // Plain summation from left to right loses the 1 in 1e16 + 1 and ends at -1; the exact sum is 0.
  EXPECT_EQ(constraint.evaluate({1e16, 1, -1e16}), 0.0);
  EXPECT_EQ(constraint.evaluate({kNaN, 1, 1}), std::numeric_limits<double>::infinity());
  Relax2 pair = relax2(0, 1, 1, -1, 3);
  FactoredConstraint& pairConstraint = pair;
  // The exact sum is 1e16 - (1e16 + 2) + 3 = 1.
  EXPECT_EQ(pairConstraint.evaluate({1e16, 1e16 + 2}), 1.0);
}

// --- the slots of every class ---

struct SlotCase {
  // One row and the answers expected from its query methods. As in the other tables, the fields
  // are filled by position.
  std::string name;
  std::function<std::unique_ptr<FactoredConstraint>()> make;
  std::uint64_t size, variables;
  bool linear, convex, valid;
  // The first count is for the row's own Hessian and is 0 for linear rows. The second is for the
  // penalty Hessian, which fills a whole triangle: n (n + 1) / 2 entries, so 3 for two variables
  // and 6 for three.
  std::uint64_t hessianEntries, outerEntries;
  std::vector<double> point;
  // The expected scale never falls below 1. In the power cases it follows |y|, as with y = -3
  // giving 3; in the linear cases it follows the constant, so the point of nines has no influence.
  double violationScale;
};

std::vector<SlotCase> slotCases() {
  // Switching a row off changes its validity and its scale, but not its size, its variable count
  // or its entry counts.
  const auto over = [](double t) {
    return [=] { return std::make_unique<OddPowerOver>(powerRow<OddPowerOver>(0, 1, 1, t, 3, -2)); };
  };
  const auto under = [](double t) {
    return [=] { return std::make_unique<OddPowerUnder>(powerRow<OddPowerUnder>(0, 1, 1, t, 3, 2)); };
  };
  const auto product = [](double ex) {
    return [=] { return std::make_unique<ProductRelaxation>(productRow(0, 1, 1, ex, 1)); };
  };
  // A linear row is invalid only when all its coefficients and its constant are 0. A lone constant
  // still counts, even one as small as 1e-300, because it decides whether the row can hold.
  const auto two = [](double ca, double cb, double c0) {
    return [=] { return std::make_unique<Relax2>(relax2(0, 1, ca, cb, c0)); };
  };
  const auto three = [](double ca, double cb, double cc, double c0) {
    return [=] { return std::make_unique<Relax3>(relax3(0, 1, 2, ca, cb, cc, c0)); };
  };
  return {
      {"over", over(1), 2, 2, false, false, true, 3, 3, {0, -3, 0}, 3},
      {"over, off", over(kNaN), 2, 2, false, false, false, 3, 3, {0, 0.5, 0}, 1},
      {"under", under(-1), 2, 2, false, false, true, 3, 3, {0, 4.5, 0}, 4.5},
      {"under, off", under(kNaN), 2, 2, false, false, false, 3, 3, {0, 0, 0}, 1},
      {"product", product(1), 2, 2, false, false, true, 3, 3, {0, -2, 0}, 2},
      {"product, off", product(kNaN), 2, 2, false, false, false, 3, 3, {0, 0, 0}, 1},
      {"relax2", two(1, -2, 7), 3, 2, true, true, true, 0, 3, {9, 9, 9}, 7},
      {"relax2, constant only", two(0, 0, -0.5), 3, 2, true, true, true, 0, 3, {9, 9, 9}, 1},
      {"relax2, one coefficient", two(0, 2, 0), 3, 2, true, true, true, 0, 3, {9, 9, 9}, 1},
      {"relax2, empty", two(0, 0, 0), 3, 2, true, true, false, 0, 3, {9, 9, 9}, 1},
      {"relax3", three(1, 2, 3, -4), 4, 3, true, true, true, 0, 6, {9, 9, 9}, 4},
      {"relax3, constant only", three(0, 0, 0, 1e-300), 4, 3, true, true, true, 0, 6, {9, 9, 9}, 1},
      {"relax3, third coefficient", three(0, 0, -1, 0), 4, 3, true, true, true, 0, 6, {9, 9, 9}, 1},
      {"relax3, empty", three(0, 0, 0, 0), 4, 3, true, true, false, 0, 6, {9, 9, 9}, 1},
  };
}

TEST(RelaxationConstraintsTest, Slots) {
  for (const SlotCase& c : slotCases()) {
    const std::unique_ptr<FactoredConstraint> row = c.make();
    EXPECT_EQ(row->size(), c.size) << c.name;
    EXPECT_EQ(row->nbVariables(), c.variables) << c.name;
    EXPECT_EQ(row->isLinear(), c.linear) << c.name;
    EXPECT_EQ(row->isConvex(), c.convex) << c.name;
    EXPECT_EQ(row->isValid(), c.valid) << c.name;
    EXPECT_EQ(row->nbHessianEntries(), c.hessianEntries) << c.name;
    EXPECT_EQ(row->nbPenaltyHessianEntries(), c.outerEntries) << c.name;
    // The scale is read without a preceding evaluate, so it must not depend on the caches.
    EXPECT_EQ(row->violationScale(c.point), c.violationScale) << c.name;
  }
}

TEST(RelaxationConstraintsTest, ModelOperationsLeaveTheRowsAlone) {
  std::vector<std::unique_ptr<FactoredConstraint>> rows;
  rows.push_back(std::make_unique<OddPowerOver>(powerRow<OddPowerOver>(0, 1, 1, 1, 3, -2)));
  rows.push_back(std::make_unique<ProductRelaxation>(productRow(0, 1, 1, 1, 1)));
  rows.push_back(std::make_unique<Relax2>(relax2(0, 1, 1, 2, 3)));
  rows.push_back(std::make_unique<Relax3>(relax3(0, 1, 2, 1, 2, 3, 4)));
  FactoredDomain domain;
  domain.lowerBounds = {0, 0, 0};
  domain.upperBounds = {1, 1, 1};
  domain.integer = {false, false, false};
  domain.nonzero = {false, false, false};
  // This is a real permutation: a row that applied it would print other indices, for instance x2
  // in place of x0.
  const std::vector<std::uint64_t> map = {2, 0, 1};
  for (const auto& row : rows) {
    // The text is the fingerprint of the row. All operations run on the same row in sequence, so a
    // change made by any of them shows in the comparison at the end, provided it touches a printed
    // field.
    const std::string before = row->toString();
    row->renumberVariables(map);
    row->permuteVariables(map);
    row->mergeVariables(map, 1.0);
    row->substituteVariables({{0, 2.0, 1.0}}, 1.0);
    row->normalize(domain);
    row->tightenBounds(domain);
    row->propagateSigns(domain);
    RelaxationRowLists lists;
    row->reserveRelaxation(lists, domain);
    row->addRelaxationRows(lists, domain);
    row->addBoundRelaxationRows(lists, domain);
    EXPECT_EQ(row->toString(), before);
    // The linear rows have to answer false here as well, although isLinear() is true for them.
    EXPECT_FALSE(row->isMilpRepresentable(domain)) << before;
    EXPECT_FALSE(row->isMonotone(domain)) << before;
    EXPECT_TRUE(lists.staticRelax2.empty() && lists.boundRelax2.empty() && lists.staticRelax3.empty() &&
                lists.boundRelax3.empty())
        << before;
    // tightenBounds and propagateSigns receive a domain they may write to, so its bounds are
    // checked too; the domain is shared by the rows of the loop.
    EXPECT_EQ(domain.lowerBounds, (std::vector<double>{0, 0, 0})) << before;
    EXPECT_EQ(domain.upperBounds, (std::vector<double>{1, 1, 1})) << before;
  }
}

// Rows are kept by value: copies and moves inside vectors keep every field.
TEST(RelaxationConstraintsTest, RowsMoveAndCopyInsideVectors) {
  std::vector<OddPowerOver> overs = {powerRow<OddPowerOver>(0, 1, 1, 1, 3, -2),
                                     powerRow<OddPowerOver>(2, 3, 2, -1, 4, 5)};
  std::vector<ProductRelaxation> products = {productRow(0, 1, 1, 1, 1), productRow(4, 5, -2, 1, -1)};
  std::vector<Relax3> cuts = {relax3(0, 1, 2, 1, 2, 3, 4), relax3(5, 6, 7, -1, -2, -3, -4)};
  // The texts must be taken before the erasures, which shift the second element into the place of
  // the first by assignment.
  const std::string over = overs[1].toString(), product = products[1].toString(), cut = cuts[1].toString();
  overs.erase(overs.begin());
  products.erase(products.begin());
  cuts.erase(cuts.begin());
  EXPECT_EQ(overs[0].toString(), over);
  EXPECT_EQ(products[0].toString(), product);
  EXPECT_EQ(cuts[0].toString(), cut);
  // The target starts with different values in every field, so a field that assignment forgot
  // would keep its old value and show up.
  OddPowerOver copied = powerRow<OddPowerOver>(9, 9, 9, 0, 0, 0);
  copied = overs[0];
  EXPECT_EQ(copied.toString(), over);
  EXPECT_EQ(copied.halfExponent, 2u);
  ProductRelaxation moved = productRow(9, 9, 9, kNaN, kNaN);
  moved = std::move(products[0]);
  EXPECT_EQ(moved.toString(), product);
  // The text of a product row leaves out its constant, so the constant is compared separately.
  EXPECT_EQ(moved.constant, -2.0);
}

struct ScaleCase {
  // Value given to the relaxationScaling parameter; 0 and 5 are in the table as modes that leave
  // the row unscaled.
  int mode;
  double slope;
  double factor;
};

TEST(RelaxationConstraintsTest, ScalingFactors) {
  const std::vector<ScaleCase> cases = {
      {1, -4, 0.25}, {2, -4, 0.25}, {1, 0.5, 1}, {2, 0.5, 1}, {3, -4, 0.5},
      {3, 0, 1},     {4, -4, 1 / std::sqrt(17.0)}, {4, 0, 1},  {0, -4, 1}, {5, -4, 1},
  };
  // The four vectors only fill the argument list: the expected factors depend on the mode and the
  // slope alone.
  std::vector<double> lower = {0, 0}, upper = {1, 1}, work;
  for (const ScaleCase& c : cases) {
    NlpParameters parameters;
    parameters.relaxationScaling = c.mode;
    const OddPowerOver over = powerRow<OddPowerOver>(0, 1, 1, 1, c.slope, 0);
    const OddPowerUnder under = powerRow<OddPowerUnder>(0, 1, 1, 1, c.slope, 0);
    // The expected factors fit 1 / max(1, |slope|) for modes 1 and 2, the square root of that for
    // mode 3, and 1 / sqrt(1 + slope^2) for mode 4. A slope of -4 gives 0.25, 0.5 and 1 /
    // sqrt(17).
    EXPECT_DOUBLE_EQ(over.scalingFactor(parameters, lower, upper, work), c.factor) << c.mode << " " << c.slope;
    EXPECT_DOUBLE_EQ(under.scalingFactor(parameters, lower, upper, work), c.factor) << c.mode << " " << c.slope;
    // Product rows have no slope, and their factor stays 1 in every mode.
    EXPECT_EQ(productRow(0, 1, 1, 1, 1).scalingFactor(parameters, lower, upper, work), 1.0);
  }
  Relax2 two = relax2(0, 1, 1, 1, 1);
  two.scale = 4;
  Relax3 three = relax3(0, 1, 1, 1, 1, 1, 1);
  three.scale = 0.5;
  const NlpParameters parameters;
  // A linear row returns the reciprocal of its stored scale: 4 gives 0.25, and 0.5 gives 2.
  EXPECT_EQ(two.scalingFactor(parameters, lower, upper, work), 0.25);
  EXPECT_EQ(three.scalingFactor(parameters, lower, upper, work), 2.0);
}

TEST(RelaxationConstraintsTest, Texts) {
  struct TextCase {
    std::function<std::unique_ptr<FactoredConstraint>()> make;
    std::string text;
  };
  // Half exponents print as full exponents, 2 as ^5, and a negative number follows its plus sign
  // unchanged, as in "+ -2". A switched-off row still prints, with nan as its threshold.
  const std::vector<TextCase> cases = {
      {[] { return std::make_unique<OddPowerOver>(powerRow<OddPowerOver>(0, 1, 1, 1, 3, -2)); },
       "x1 <= x0^3, x0 below 1\nx1 <= 3 * x0 + -2, x0 above 1"},
      {[] { return std::make_unique<OddPowerUnder>(powerRow<OddPowerUnder>(4, 2, 2, -0.5, 1.25, 0.75)); },
       "x2 >= x4^5, x4 above -0.5\nx2 >= 1.25 * x4 + 0.75, x4 below -0.5"},
      {[] { return std::make_unique<OddPowerOver>(powerRow<OddPowerOver>(3, 7, 1, kNaN, 0, 0)); },
       "x7 <= x3^3, x3 below nan\nx7 <= 0 * x3 + 0, x3 above nan"},
      {[] { return std::make_unique<ProductRelaxation>(productRow(2, 5, 3, -1, 1)); },
       "sqrt((epsx x2-epsy x5) + 4) - (x2+x5) <= 0,epsx = -1, epsy = 1"},
      {[] { return std::make_unique<Relax2>(relax2(3, 7, 1.5, -2, 0.25)); }, "1.5 x3 + -2 x7 + 0.25 <= 0"},
      {[] { return std::make_unique<Relax3>(relax3(0, 1, 2, 1, 2, -3, 4)); }, "1 x0 + 2 x1 + -3 x2 + 4 <= 0"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.make()->toString(), c.text);
}

// --- derivatives against finite differences ---

// The Hessian a two-variable row states through its triples.
Matrix binaryHessian(const FactoredConstraint& row, std::uint64_t n) {
  Matrix h(n, std::vector<double>(n, 0.0));
  std::vector<std::uint64_t> rows, columns;
  std::vector<double> values;
  row.getHessian(&rows, &columns, &values);
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Only the upper triangle may be stated. A pair given below the diagonal would be counted in
    // the wrong place by code that relies on this order.
    EXPECT_LE(rows[k], columns[k]);
    // Entries are added, not assigned, so repeated positions sum up. An entry off the diagonal is
    // mirrored once, while a diagonal one must not be, or it would count twice.
    h[rows[k]][columns[k]] += values[k];
    if (rows[k] != columns[k]) h[columns[k]][rows[k]] += values[k];
  }
  return h;
}

TEST(RelaxationConstraintsTest, DerivativesMatchFiniteDifferences) {
  Rng rng(2024);
  // Variables: x = 2, y = 0, a spare 1 that no row reads.
  for (int t = 0; t < 400; ++t) {
    // Half exponents 1 to 3 cover the powers 3, 5 and 7.
    const std::uint64_t k = std::uniform_int_distribution<std::uint64_t>(1, 3)(rng);
    const double threshold = uniform(rng, -2, 2), slope = uniform(rng, -5, 5), intercept = uniform(rng, -5, 5);
    // With x at index 2 and y at index 0, the row's own variable order is the reverse of the index
    // order, so a row that forgot to sort its Hessian positions would be caught.
    std::vector<double> p = {uniform(rng, -3, 3), uniform(rng, -3, 3), uniform(rng, -2, 2)};
    // A difference step across the threshold would mix the slopes of two pieces and disagree with
    // either derivative.
    if (std::fabs(p[2] - threshold) < 1e-3) continue;  // the kink between the pieces
    std::vector<std::unique_ptr<FactoredConstraint>> rows;
    rows.push_back(std::make_unique<OddPowerOver>(powerRow<OddPowerOver>(2, 0, k, threshold, slope, intercept)));
    rows.push_back(std::make_unique<OddPowerUnder>(powerRow<OddPowerUnder>(2, 0, k, threshold, slope, intercept)));
    const double ex = chance(rng, 0.5) ? 1.0 : -1.0, ey = chance(rng, 0.5) ? 1.0 : -1.0;
    // The constant stays at least 0.5 away from 0. For k = 0 the root becomes |u|, which has a
    // kink of its own.
    const double productConstant = (chance(rng, 0.5) ? 1 : -1) * uniform(rng, 0.5, 3);
    rows.push_back(std::make_unique<ProductRelaxation>(productRow(2, 0, productConstant, ex, ey)));
    rows.push_back(std::make_unique<Relax2>(relax2(2, 0, uniform(rng, -3, 3), uniform(rng, -3, 3), 1)));
    rows.push_back(std::make_unique<Relax3>(
        relax3(2, 0, 1, uniform(rng, -3, 3), uniform(rng, -3, 3), uniform(rng, -3, 3), -1)));
    for (const auto& row : rows) {
      const std::string where = row->toString() + " at " + pointText(p);
      row->evaluate(p);
      row->computeDerivatives(p);
      relaxation_derivative_checks::checkDerivativeForms(*row, p, binaryHessian(*row, 3), uniform(rng, -3, 3),
                                                         where);
      // Stops at the first failing row, since one wrong formula would otherwise repeat its message
      // for hundreds of points.
      if (testing::Test::HasFailure()) return;
    }
  }
}

// --- validity: rows built for a box hold at feasible points inside it ---

// One end of a random argument range: mostly moderate, sometimes 0, wide or
// tiny.
void randomRange(Rng& rng, double& lo, double& hi) {
  // Kinds 5, 6 and 7 share the default branch, so three draws in eight give a moderate range and
  // each special shape gets one in eight.
  const int kind = std::uniform_int_distribution<int>(0, 7)(rng);
  double a = uniform(rng, -4, 4), b = uniform(rng, -4, 4);
  if (a > b) std::swap(a, b);
  switch (kind) {
    case 0: lo = 0, hi = std::fabs(b) + 0.1; break;
    case 1: lo = -std::fabs(a) - 0.1, hi = 0; break;
    // Such a range reaches just across 0, where a secant has a steep slope and almost all of its
    // rounding error falls on a tiny curve value.
    case 2: lo = -uniform(rng, 0, 1e-3), hi = uniform(rng, 5, 30); break;
    case 3: lo = -uniform(rng, 5, 30), hi = uniform(rng, 0, 1e-3); break;
    // The added 1e-6 keeps hi above lo even if both draws coincide.
    case 4: lo = a * 10, hi = b * 10 + 1e-6; break;
    default: lo = a, hi = b + 1e-6; break;
  }
}

double drawIn(Rng& rng, double lo, double hi) {
  // One draw in ten lands exactly on an end of the range. Secants touch the curve there, which
  // leaves no slack to hide a rounding error, and uniform draws would almost never hit these
  // points.
  if (chance(rng, 0.1)) return chance(rng, 0.5) ? lo : hi;
  return uniform(rng, lo, hi);
}

// The rows built for a box by setEnvelope from the relation's envelopes.
struct PowerRows {
  // The rows are kept together with the envelopes they came from, so that a test can measure how
  // far setEnvelope moved the intercept.
  OddPowerUnder under;
  OddPowerOver over;
  OddPowerEnvelope underEnvelope, overEnvelope;
};

PowerRows powerRowsFor(std::uint64_t k, double lo, double hi) {
  // y = x^n with x the variable 1 and y the variable 0.
  const std::vector<double> lower = {-1e30, lo}, upper = {1e30, hi};
  // The relation names the power first and the argument second, while the rows take the argument
  // first; hence (0, 1, k) here and (1, 0, k) below. The huge bounds on y leave the range of x to
  // shape the envelopes.
  const OddPowerRelation relation(0, 1, k);
  PowerRows rows{OddPowerUnder(1, 0, k), OddPowerOver(1, 0, k), {}, {}};
  relation.computeEnvelopes(rows.underEnvelope, rows.overEnvelope, lower, upper);
  // setEnvelope needs the range as well as the envelope, because its safety margin on the
  // intercept depends on where in the range the line is used.
  rows.under.setEnvelope(rows.underEnvelope, lo, hi);
  rows.over.setEnvelope(rows.overEnvelope, lo, hi);
  return rows;
}

TEST(RelaxationConstraintsTest, PowerRowsHoldOnTheCurveInsideTheirBox) {
  Rng rng(31);
  std::uint64_t active = 0;
  for (int b = 0; b < 3000; ++b) {
    const std::uint64_t k = std::uniform_int_distribution<std::uint64_t>(1, 4)(rng);
    double lo = 0, hi = 0;
    randomRange(rng, lo, hi);
    PowerRows rows = powerRowsFor(k, lo, hi);
    // A switched-off row evaluates to 0 and would pass the checks below without testing anything.
    // This count, at most 6000, guards against that.
    active += rows.under.isValid() + rows.over.isValid();
    // The margin is a rounding bound: far below the row's terms.
    for (const auto& [row, envelope] : {std::pair<const OddPowerRelaxation*, const OddPowerEnvelope*>(
                                            &rows.under, &rows.underEnvelope),
                                        std::pair<const OddPowerRelaxation*, const OddPowerEnvelope*>(
                                            &rows.over, &rows.overEnvelope)}) {
      if (!row->isValid()) continue;
      const double reach = std::max(std::fabs(lo), std::fabs(hi));
      // The sum of the largest terms that can occur in the row. A margin of at most 1e-12 of it
      // covers rounding without loosening the relaxation noticeably.
      const double size = std::fabs(envelope->slope) * reach + std::fabs(envelope->intercept) + power(reach, k);
      EXPECT_LE(std::fabs(row->intercept - envelope->intercept), 1e-12 * size) << row->toString();
    }
    const std::vector<OddPowerRelaxation*> list = {&rows.under, &rows.over};
    for (int s = 0; s < 200; ++s) {
      const double x = drawIn(rng, lo, hi);
      // The point lies on the curve, with y at index 0, so both rows must accept it. The tolerance
      // is relative to the scale of the row.
      const std::vector<double> point = {power(x, k), x};
      for (OddPowerRelaxation* row : list) {
        const double g = row->evaluate(point);
        ASSERT_LE(g, 1e-9 * row->violationScale(point))
            << row->toString() << "\n  at " << pointText(point) << " box [" << lo << ", " << hi << "]";
      }
    }
  }
  EXPECT_GT(active, 5000u);
}

// The secant of x^9 over a box just across 0 has an intercept of 7.5e7
// against a curve value of -5e-29 at the lower end: rounded to nearest, the
// line passes 1.2e-9 below that point of the curve, and the over-row taken
// as it is cuts the point off. The row built by setEnvelope keeps it.
TEST(RelaxationConstraintsTest, PowerRowKeepsTheCurvePointWhereTheSecantRoundsBelowIt) {
  const double lo = -0.00071992746490717632, hi = 23.846300971921341;
  PowerRows rows = powerRowsFor(4, lo, hi);
  // A breakpoint of minus infinity means that the over-row uses its line on the whole box,
  // including the lower end tested here.
  ASSERT_EQ(rows.overEnvelope.breakpoint, -std::numeric_limits<double>::infinity());
  const std::vector<double> point = {power(lo, 4), lo};
  // This row takes the envelope as it is, without a margin. It shows that the point really is cut
  // off, so the checks after it cannot pass by luck. Doubles near 7.5e7 are about 1.5e-8 apart,
  // which explains an error above 1e-9.
  OddPowerOver raw = powerRow<OddPowerOver>(1, 0, 4, rows.overEnvelope.breakpoint, rows.overEnvelope.slope,
                                            rows.overEnvelope.intercept);
  EXPECT_GT(raw.evaluate(point), 1e-9);
  EXPECT_LE(rows.over.evaluate(point), 0.0);
  EXPECT_LE(rows.under.evaluate(point), 0.0);
}

// An infinite end where the line would be used leaves no finite margin: the
// row is switched off rather than written unsafe; a line that the range
// never reaches needs no margin.
TEST(RelaxationConstraintsTest, SetEnvelopeEdgeCases) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  OddPowerOver over(0, 1, 1);
  // The line would be used from minus infinity up to 2, so its terms have no finite bound.
  over.setEnvelope({-kInf, 3, 1}, -kInf, 2);
  EXPECT_FALSE(over.isValid());
  OddPowerUnder under(0, 1, 1);
  // On [6, 7] the under-row is always on its curve, so the intercept must come through exactly as
  // given.
  under.setEnvelope({5, 3, 1}, 6, 7);  // the line is used up to 5 only
  EXPECT_EQ(under.threshold, 5.0);
  EXPECT_EQ(under.slope, 3.0);
  EXPECT_EQ(under.intercept, 1.0);
  // The row was valid after the previous call, so this also checks that a NaN breakpoint replaces
  // the earlier state.
  under.setEnvelope({kNaN, 3, 1}, 0, 1);
  EXPECT_FALSE(under.isValid());
  under.setEnvelope({1, 3, -2}, 0, 2);  // the tangent at 1, used on [0, 1]
  // The margin goes down for an under-row and up for an over-row, away from the curve in both
  // cases. Doubles just beyond 2 are 4.4e-16 apart, so the limit of 1e-13 allows only a few
  // hundred such steps.
  EXPECT_LT(under.intercept, -2.0);
  EXPECT_GT(under.intercept, -2.0 - 1e-13);
  over.setEnvelope({-1, 3, 2}, -2, 0);  // the tangent at -1, used on [-1, 0]
  EXPECT_GT(over.intercept, 2.0);
  EXPECT_LT(over.intercept, 2.0 + 1e-13);
}

// The signs of the factors on a box where neither changes sign (the rule of
// the rows' owner): +1 for a range in [0, inf) that is not just 0, -1 for
// one in (-inf, 0].
double signOf(double lo, double hi) { return lo > 0 || (lo == 0 && hi > 0) ? 1.0 : -1.0; }

TEST(RelaxationConstraintsTest, ProductRowHoldsOnTheHyperbolaInsideItsBox) {
  Rng rng(57);
  std::uint64_t points = 0;
  for (int b = 0; b < 3000; ++b) {
    const double k = chance(rng, 0.5) ? uniform(rng, 0.01, 20) : -uniform(rng, 0.01, 20);
    const double ex = chance(rng, 0.5) ? 1.0 : -1.0;
    // x's range on the side ex, y's range around k / x on the matching side.
    double xlo = chance(rng, 0.2) ? 0.0 : uniform(rng, 0, 5);
    double xhi = xlo + uniform(rng, 1e-3, 10);
    // Mirrors the range to the negative side: [1, 4] becomes [-4, -1].
    if (ex < 0) {
      const double magnitude = xhi;
      xhi = -xlo;
      xlo = -magnitude;
    }
    const double x0 = drawIn(rng, xlo, xhi);
    // The hyperbola has no point at x = 0, and x0 can be exactly 0 when the range starts or ends
    // there.
    if (x0 == 0) continue;
    const double y0 = k / x0;
    double ylo = y0 - uniform(rng, 0, 2) * std::fabs(y0), yhi = y0 + uniform(rng, 0, 2) * std::fabs(y0);
    // Clipping at 0 keeps y's range on the side of y0, as signOf requires: y0 = 2 with a spread of
    // 1.5 |y0| would otherwise start at -1.
    if (y0 > 0) ylo = std::max(ylo, 0.0);
    if (y0 < 0) yhi = std::min(yhi, 0.0);
    const ProductRelaxation row = productRow(0, 1, k, signOf(xlo, xhi), signOf(ylo, yhi));
    for (int s = 0; s < 200; ++s) {
      const double x = drawIn(rng, xlo, xhi);
      if (x == 0) continue;
      const double y = k / x;
      // A point of the curve may leave the box in y, and the row promises nothing there. Such
      // draws are skipped, and the count at the end shows that enough points remain.
      if (!(ylo <= y && y <= yhi)) continue;
      const std::vector<double> point = {x, y};
      // evaluate writes the caches, so it needs a row that is not const.
      ProductRelaxation copy = row;
      const double g = copy.evaluate(point);
      ++points;
      // On the hyperbola the exact value is 0, because (a - b)^2 + 4ab = (a + b)^2 for a = ex x
      // and b = ey y. For k = 4 at (4, 1) this is sqrt(9 + 16) - 5 = 0, so the tolerance has only
      // rounding to absorb.
      ASSERT_LE(g, 1e-9 * copy.violationScale(point))
          << copy.toString() << " k = " << k << "\n  at " << pointText(point) << " box [" << xlo << ", " << xhi
          << "] x [" << ylo << ", " << yhi << "]";
    }
  }
  EXPECT_GT(points, 100000u);
}

// The linear rows a bilinear relation z = x y and a product relation
// x y = c write for a box, read through the constraint interface, hold at
// feasible points of the box.
TEST(RelaxationConstraintsTest, LinearRowsHoldThroughTheConstraintInterface) {
  Rng rng(91);
  NlpParameters parameters;
  std::uint64_t checked = 0;
  for (int b = 0; b < 1000; ++b) {
    FactoredDomain domain;
    domain.lowerBounds.assign(3, 0.0);
    domain.upperBounds.assign(3, 0.0);
    domain.integer.assign(3, false);
    domain.nonzero.assign(3, false);
    // Starts at variable 1, since variable 0 is the product z and gets its own wide bounds below.
    for (std::uint64_t v = 1; v < 3; ++v) randomRange(rng, domain.lowerBounds[v], domain.upperBounds[v]);
    const double c = uniform(rng, 0.5, 4);
    // z (variable 0) = x1 x2 over the box of x1, x2; z free.
    domain.lowerBounds[0] = -1e30;
    domain.upperBounds[0] = 1e30;
    BilinearRelation bilinear(0, 1, 2);
    RelaxationRowLists bilinearRows(&parameters);
    // Space is reserved before either kind of row is added, the same order as for the product
    // relation further down.
    bilinear.reserveRelaxation(bilinearRows, domain);
    bilinear.addRelaxationRows(bilinearRows, domain);
    bilinear.addBoundRelaxationRows(bilinearRows, domain);
    // x1 x2 = c with x1 in its box, x2 = c / x1 (x2's box made to fit).
    FactoredDomain productDomain;
    productDomain.lowerBounds = domain.lowerBounds;
    productDomain.upperBounds = domain.upperBounds;
    productDomain.integer = domain.integer;
    productDomain.nonzero = domain.nonzero;
    ProductRelation product(1, 2, c);
    RelaxationRowLists productRows(&parameters);
    // Every second box turns tangentRows on, so both settings are exercised.
    productRows.tangentRows = b % 2 == 1;
    // A positive lower bound keeps c / x1 finite and on one side of 0; for other boxes the product
    // lists stay empty.
    const bool productApplies = productDomain.lowerBounds[1] > 0;
    if (productApplies) {
      // c / x falls as x grows, so the upper bound of x1 gives the lower bound of x2: c = 2 with
      // x1 in [1, 4] gives [0.5, 2]. The tiny widening keeps a rounded c / x1 inside the box.
      productDomain.lowerBounds[2] = c / productDomain.upperBounds[1] * (1 - 1e-12);
      productDomain.upperBounds[2] = c / productDomain.lowerBounds[1] * (1 + 1e-12);
      product.reserveRelaxation(productRows, productDomain);
      product.addRelaxationRows(productRows, productDomain);
      product.addBoundRelaxationRows(productRows, productDomain);
    }
    // The pointers are collected only after all rows are written, because a vector that grows may
    // move its elements and leave earlier pointers dangling.
    std::vector<FactoredConstraint*> bilinearList, productList;
    for (auto* list : {&bilinearRows.staticRelax3, &bilinearRows.boundRelax3}) {
      for (Relax3& row : *list) bilinearList.push_back(&row);
    }
    for (auto* list : {&productRows.staticRelax2, &productRows.boundRelax2}) {
      for (Relax2& row : *list) productList.push_back(&row);
    }
    for (int s = 0; s < 100; ++s) {
      const double x1 = drawIn(rng, domain.lowerBounds[1], domain.upperBounds[1]);
      const double x2 = drawIn(rng, domain.lowerBounds[2], domain.upperBounds[2]);
      const std::vector<double> point = {x1 * x2, x1, x2};
      for (FactoredConstraint* row : bilinearList) {
        ++checked;
        ASSERT_LE(row->evaluate(point), 1e-9 * std::max(1.0, std::fabs(point[0])))
            << row->toString() << " at " << pointText(point);
      }
      // Must come before the division below, since x1 can be 0 when the product relation does not
      // apply.
      if (!productApplies) continue;
      const double y = c / x1;
      // Variable 0 plays no part in x1 x2 = c, so its entry is only a placeholder that keeps the
      // indices in step.
      const std::vector<double> onCurve = {0, x1, y};
      for (FactoredConstraint* row : productList) {
        ++checked;
        ASSERT_LE(row->evaluate(onCurve), 1e-9 * std::max(1.0, std::fabs(y)))
            << row->toString() << " at " << pointText(onCurve);
      }
    }
  }
  // Guards against lists that stay empty, in which case the loops above would pass without
  // checking a single row.
  EXPECT_GT(checked, 100000u);
}

}  // namespace relaxation_constraints_test
}  // namespace vorlan
