/*
 * Checks SparseQuadraticFunction, a constant plus linear and quadratic terms in parallel arrays,
 * and its conversions from and to QuadraticExpression. Most tests build a function with make and
 * compare stored arrays or values with results worked out by hand; the random tests compare with
 * evaluation at a corresponding point or with symbolic and finite-difference derivatives.
 * prepareFor fills the derived data (variable list, positions, rows, gradient buffer) that the
 * derivative routines work on. Operations that change the set of terms clear the prepared and
 * eigenvalue flags, so prepare has to run again before derivatives are taken. evaluate leaves out
 * the constant, which valueWithConstant adds back.
 */
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"

namespace vorlan {
namespace sparse_quadratic_function_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// The position map uses this value for a variable that has no position.
constexpr std::uint64_t kNo = SparseQuadraticFunction::kNoPosition;

// The terms are kept exactly as given, without sorting or merging, so a test can choose an unusual
// order or swapped pairs on purpose.
QuadraticExpression make(double constant, std::vector<QuadraticExpression::LinearTerm> linear,
                         std::vector<QuadraticExpression::QuadraticTerm> quadratic = {}) {
  QuadraticExpression e;
  e.constant = constant;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(quadratic);
  return e;
}

// Prepares f for a model of n variables; the position map must come back
// unused.
void prepareFor(SparseQuadraticFunction& f, std::uint64_t n) {
  // The work space starts with arbitrary non-zero content, so a prepare that relied on zeros would
  // show up in the results.
  std::vector<std::uint64_t> sortSpace(f.nbQuadratic + 1, 7);
  std::vector<std::uint64_t> positionMap(n, kNo);
  f.prepare(sortSpace, positionMap);
  // The map is shared scratch space: an entry left behind would look like a valid position to the
  // next function. ASSERT_EQ needs a void function and leaves only this helper on failure, so the
  // calling test goes on.
  for (const std::uint64_t p : positionMap) ASSERT_EQ(p, kNo);
}

// Compares the arrays in stored order and without tolerance, so the order of terms is part of what
// is tested. The counters are checked apart from the vectors because they are separate members
// that could drift from the vector sizes.
void expectTerms(const SparseQuadraticFunction& f, double constant, const std::vector<std::uint64_t>& linearVariables,
                 const std::vector<double>& linearCoefficients, const std::vector<std::uint64_t>& first,
                 const std::vector<std::uint64_t>& second, const std::vector<double>& coefficients) {
  SCOPED_TRACE(f.toString());
  EXPECT_EQ(f.constant, constant);
  EXPECT_EQ(f.nbLinear, linearVariables.size());
  EXPECT_EQ(f.linearVariables, linearVariables);
  EXPECT_EQ(f.linearCoefficients, linearCoefficients);
  EXPECT_EQ(f.nbQuadratic, first.size());
  EXPECT_EQ(f.quadFirst, first);
  EXPECT_EQ(f.quadSecond, second);
  EXPECT_EQ(f.quadCoefficients, coefficients);
}

TEST(SparseQuadraticFunctionTest, TermDensityOfAQuadraticFunction) {
  SparseQuadraticFunction f(make(0.0, {}, {{0, 0, 1.0}, {0, 1, -2.0}, {1, 1, 1.0}, {1, 2, -2.0}, {2, 2, 1.0}, {0, 2, 1.0}}));
  EXPECT_EQ(f.termDensity(), 0.0);  // not prepared: no variables known
  prepareFor(f, 3);
  // Six quadratic terms over three variables give 6 / 3 = 2. The default-constructed function
  // below has no variables and must give 0, not 0 / 0.
  EXPECT_EQ(f.termDensity(), 2.0);
  SparseQuadraticFunction empty;
  EXPECT_EQ(empty.termDensity(), 0.0);
}

TEST(SparseQuadraticFunctionTest, ConstructionAndAssignmentKeepTheTermOrder) {
  // Both the linear variables (4 before 1) and the pairs (3 before 0) are out of order, so any
  // sorting in the constructor would be noticed.
  const QuadraticExpression e = make(2.0, {{4, 1.0}, {1, -1.0}}, {{3, 5, 2.0}, {0, 0, 1.0}});
  SparseQuadraticFunction f(e);
  expectTerms(f, 2.0, {4, 1}, {1.0, -1.0}, {3, 0}, {5, 0}, {2.0, 1.0});
  EXPECT_FALSE(f.prepared);
  EXPECT_FALSE(f.eigenvaluesKnown);
  // While the eigenvalues are unknown the bounds are the widest possible, so nothing can be
  // concluded from them, such as convexity.
  EXPECT_EQ(f.minEigenvalue, -kInf);
  EXPECT_EQ(f.maxEigenvalue, kInf);
  SparseLinearFunction linear;
  // nbTerms is a separate member and has to be set to match the two vectors.
  linear.nbTerms = 2;
  linear.constant = -3.0;
  linear.indices = {0, 2};
  linear.coefficients = {5.0, 6.0};
  SparseQuadraticFunction g(linear);
  expectTerms(g, -3.0, {0, 2}, {5.0, 6.0}, {}, {}, {});
  // The flags are set by hand to see them cleared: positions and eigenvalues describe the old
  // terms and would be stale after the replacement.
  f.prepared = true;
  f.eigenvaluesKnown = true;
  f.assignLinear(linear);
  expectTerms(f, -3.0, {0, 2}, {5.0, 6.0}, {}, {}, {});
  EXPECT_FALSE(f.prepared);
  EXPECT_FALSE(f.eigenvaluesKnown);
  SparseQuadraticFunction h;
  h.assignTerms(SparseQuadraticFunction(e));
  expectTerms(h, 2.0, {4, 1}, {1.0, -1.0}, {3, 0}, {5, 0}, {2.0, 1.0});
  // Back to an expression: affine part only, or all terms as (min, max).
  SparseQuadraticFunction swapped(make(1.0, {{2, 3.0}}, {{5, 3, 2.0}}));
  // The affine form takes the constant and the linear terms only. The full form below also turns
  // the stored pair (5, 3) into (3, 5), whereas assign keeps it as it is.
  const QuadraticExpression affine(swapped, QuadraticExpression::FunctionTerms::Affine);
  EXPECT_EQ(affine.constant, 1.0);
  EXPECT_EQ(affine.linearTerms, (std::vector<QuadraticExpression::LinearTerm>{{2, 3.0}}));
  EXPECT_TRUE(affine.quadraticTerms.empty());
  const QuadraticExpression all(swapped, QuadraticExpression::FunctionTerms::All);
  EXPECT_EQ(all.quadraticTerms, (std::vector<QuadraticExpression::QuadraticTerm>{{3, 5, 2.0}}));
  QuadraticExpression stored;
  stored.assign(swapped);  // as stored, appended
  EXPECT_EQ(stored.quadraticTerms, (std::vector<QuadraticExpression::QuadraticTerm>{{5, 3, 2.0}}));
}

TEST(SparseQuadraticFunctionTest, PrepareBuildsPositionsAndRows) {
  // 3 x0 + 2 x3 + x4 - x1 x4 + x4^2 + 0.5 x1 x2
  SparseQuadraticFunction f(make(5.0, {{0, 3.0}, {3, 2.0}, {4, 1.0}}, {{1, 2, 0.5}, {1, 4, -1.0}, {4, 4, 1.0}}));
  prepareFor(f, 6);
  EXPECT_TRUE(f.prepared);
  // Variables of quadratic terms come first in ascending order (1, 2, 4), followed by those that
  // occur only linearly (0, 3). Positions below nbQuadraticVariables therefore always have a row
  // and a diagonal entry.
  EXPECT_EQ(f.variables, (std::vector<std::uint64_t>{1, 2, 4, 0, 3}));
  EXPECT_EQ(f.nbQuadraticVariables, 3u);
  EXPECT_EQ(f.nbVariables, 5u);
  // Each entry is a place in f.variables: x0 is at 3, x3 at 4, and x4, which also occurs in a
  // quadratic term, at 2.
  EXPECT_EQ(f.linearPositions, (std::vector<std::uint64_t>{3, 4, 2}));
  EXPECT_EQ(f.quadFirstPositions, (std::vector<std::uint64_t>{0, 0, 2}));
  EXPECT_EQ(f.quadSecondPositions, (std::vector<std::uint64_t>{1, 2, 2}));
  // The diagonal keeps the term coefficient 1 of x4^2, not the second derivative 2.
  EXPECT_EQ(f.diagonalCoefficients, (std::vector<double>{0.0, 0.0, 1.0}));
  EXPECT_EQ(f.variableLinearCoefficients, (std::vector<double>{0.0, 0.0, 1.0, 3.0, 2.0}));
  ASSERT_EQ(f.rows.size(), 3u);
  // Rows are addressed by position but hold variable indices: row 0 belongs to x1 and lists its
  // partners x2 and x4. A mixed term appears in the rows of both of its variables, and the square
  // x4^2 appears in none.
  EXPECT_EQ(f.rows[0].indices, (std::vector<std::uint64_t>{2, 4}));
  EXPECT_EQ(f.rows[0].coefficients, (std::vector<double>{0.5, -1.0}));
  EXPECT_EQ(f.rows[1].indices, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(f.rows[2].indices, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(f.rows[2].coefficients, (std::vector<double>{-1.0}));
  for (const SparseLinearFunction& row : f.rows) {
    EXPECT_EQ(row.constant, 0.0);
    EXPECT_EQ(row.nbTerms, row.indices.size());
  }
  // The gradient buffer has one place per variable of the function, not per variable of the model.
  EXPECT_EQ(f.gradient, (std::vector<double>(5, 0.0)));
}

// After a renumbering that reverses the order the terms are not re-sorted;
// prepare still lists every variable once and sorts the rows.
TEST(SparseQuadraticFunctionTest, PrepareAfterARenumberingThatBreaksTheOrder) {
  SparseQuadraticFunction f(make(0.0, {{0, 1.0}, {3, 2.0}}, {{0, 1, 1.0}, {0, 2, 2.0}, {1, 2, 3.0}, {2, 2, 4.0}}));
  f.renumber({3, 2, 1, 0});  // terms now (3, 2), (3, 1), (2, 1), (1, 1); linear x3, x0
  prepareFor(f, 4);
  EXPECT_EQ(f.variables, (std::vector<std::uint64_t>{1, 2, 3, 0}));
  EXPECT_EQ(f.nbQuadraticVariables, 3u);
  ASSERT_EQ(f.rows.size(), 3u);
  EXPECT_EQ(f.rows[0].indices, (std::vector<std::uint64_t>{2, 3}));  // row of x1
  EXPECT_EQ(f.rows[0].coefficients, (std::vector<double>{3.0, 2.0}));
  EXPECT_EQ(f.rows[2].indices, (std::vector<std::uint64_t>{1, 2}));  // row of x3
  EXPECT_EQ(f.rows[2].coefficients, (std::vector<double>{2.0, 1.0}));
  // gradient of x3 + 2 x0 + x3 x2 + 2 x3 x1 + 3 x2 x1 + 4 x1^2 at (1, 2, 3, 4)
  f.computeGradient({1.0, 2.0, 3.0, 4.0});
  // The entries follow f.variables, so they belong to x1, x2, x3 and x0. For x1 the derivative is
  // 2 x3 + 3 x2 + 8 x1 = 8 + 9 + 16 at this point.
  EXPECT_EQ(f.gradient, (std::vector<double>{8.0 + 9.0 + 16.0, 4.0 + 6.0, 1.0 + 3.0 + 4.0, 2.0}));
}

TEST(SparseQuadraticFunctionTest, EvaluateIsCompensated) {
  // 1e16 x0 + x1 - 1e16 x2 at x = 1: plain left-to-right sums lose the 1.
  SparseQuadraticFunction f(make(0.0, {{0, 1e16}, {1, 1.0}, {2, -1e16}}, {{0, 1, 1e-30}}));
  const CompensatedPair v = f.evaluate({1.0, 1.0, 1.0});
  EXPECT_EQ(v.sum + v.error, 1.0);
}

TEST(SparseQuadraticFunctionTest, PrintedForms) {
  struct Case {
    QuadraticExpression e;
    std::string want;
  };
  // A zero constant is left out, which leaves the leading space of the first sign. A coefficient
  // of magnitude 1 is not printed, others are rounded to six digits, and a zero coefficient is
  // still shown.
  const Case cases[] = {
      {make(5.0, {{3, 2.0}}, {{1, 4, -1.0}}), "5 + 2 x3 - x1 x4"},
      {make(0.0, {{3, -1.0}}), " - x3"},
      {make(0.0, {{3, 0.0}}), " - 0 x3"},
      {make(-1.5, {{0, 0.25}}, {{2, 2, 1.0}}), "-1.5 + 0.25 x0 + x2 x2"},
      {make(0.0, {{1, 1.0 / 3.0}}), " + 0.333333 x1"},
  };
  for (const Case& c : cases) EXPECT_EQ(SparseQuadraticFunction(c.e).toString(), c.want);
  QuadraticExpression many;
  std::string want;
  // One term more than the printing limit: the first 50 appear and the last is replaced by " ...
  // ".
  for (std::uint64_t t = 0; t < 51; ++t) {
    many.quadraticTerms.push_back({t, t, 1.0});
    if (t < 50) want += " + x" + std::to_string(t) + " x" + std::to_string(t);
  }
  const SparseQuadraticFunction f(many);
  EXPECT_EQ(f.quadraticTermsToString(), want + " ... ");
  EXPECT_EQ(f.linearTermsToString(), "");
}

// ---------------------------------------------------------------------------
// Rewriting

TEST(SparseQuadraticFunctionTest, RenumberKeepsOrderAndFlags) {
  SparseQuadraticFunction f(make(1.0, {{0, 1.0}, {2, 2.0}}, {{0, 2, 3.0}}));
  prepareFor(f, 3);
  // A plain renumbering replaces indices in place. The positions stay valid, so the function
  // remains prepared, and the variable list and the rows are renumbered along with the terms.
  f.renumber({2, 1, 0});
  expectTerms(f, 1.0, {2, 0}, {1.0, 2.0}, {2}, {0}, {3.0});
  EXPECT_TRUE(f.prepared);
  EXPECT_EQ(f.variables, (std::vector<std::uint64_t>{2, 0}));
  EXPECT_EQ(f.rows[0].indices, (std::vector<std::uint64_t>{0}));
  // The map is the identity, so only the sorting acts: the linear terms swap places together with
  // their coefficients and the pair (2, 0) becomes (0, 2). Positions refer to the old order, which
  // is why prepared is cleared.
  f.renumberAndSort({0, 1, 2});
  expectTerms(f, 1.0, {0, 2}, {2.0, 1.0}, {0}, {2}, {3.0});
  EXPECT_FALSE(f.prepared);
}

TEST(SparseQuadraticFunctionTest, RenumberAndMergeSumsAndPrunes) {
  // x0 + x1 + 2 x0 x2 - 2 x1 x2 + x3 with 1 -> 0: 2 x0 + x3 (the quadratic
  // sum cancels and is dropped by the threshold).
  SparseQuadraticFunction f(make(0.0, {{0, 1.0}, {1, 1.0}, {3, 1.0}}, {{0, 2, 2.0}, {1, 2, -2.0}}));
  f.eigenvaluesKnown = true;
  // After the merge x0 has 1 + 1 = 2, and the two products give 2 - 2 = 0 on the pair (0, 2),
  // which falls under the threshold.
  f.renumberAndMerge({0, 0, 2, 3}, 1e-12);
  expectTerms(f, 0.0, {0, 3}, {2.0, 1.0}, {}, {}, {});
  EXPECT_FALSE(f.eigenvaluesKnown);
  // Two variables onto one pair: (2, 1) becomes (1, 2) after the merge.
  SparseQuadraticFunction g(make(0.0, {}, {{0, 3, 1.0}, {1, 2, 1.0}}));
  // The pair (0, 3) maps to (2, 1) and (1, 2) stays (1, 2). They can be summed to coefficient 2
  // only after the first has been put into ascending order.
  g.renumberAndMerge({2, 1, 2, 1}, 0.0);
  expectTerms(g, 0.0, {}, {}, {1}, {2}, {2.0});
}

TEST(SparseQuadraticFunctionTest, SubstituteFixedValues) {
  // 1 + x0 + 2 x1 + 3 x0 x1 + 4 x1 x2 + 5 x2 x3 with x1 = 2, x3 = 0 fixed.
  SparseQuadraticFunction f(make(1.0, {{0, 1.0}, {1, 2.0}}, {{0, 1, 3.0}, {1, 2, 4.0}, {2, 3, 5.0}}));
  f.prepared = true;
  f.eigenvaluesKnown = true;
  // NaN marks a variable as free; any other entry, including 0, is the value it is fixed to.
  f.substituteFixedValues({kNan, 2.0, kNan, 0.0});
  // constant 1 + 4; x0: 1 + 6; x2: 8; x2 x3 disappears (x3 = 0) with no term.
  expectTerms(f, 5.0, {0, 2}, {7.0, 8.0}, {}, {}, {});
  EXPECT_FALSE(f.prepared);
  EXPECT_FALSE(f.eigenvaluesKnown);
  // Both variables fixed: (u q) w into the constant.
  SparseQuadraticFunction g(make(0.5, {}, {{0, 1, 3.0}, {2, 2, 1.0}}));
  // The product contributes 2 * 3 * -1.5 = -9, while the square of the free x2 stays untouched.
  g.substituteFixedValues({2.0, -1.5, kNan});
  expectTerms(g, 0.5 - 9.0, {}, {}, {2}, {2}, {1.0});
  // A cancelled linear term is dropped.
  SparseQuadraticFunction h(make(0.0, {{1, 2.0}}, {{0, 1, -1.0}}));
  // With x0 = 2 the product -x0 x1 becomes -2 x1 and cancels the existing 2 x1, so no term with
  // coefficient 0 may remain.
  h.substituteFixedValues({2.0, kNan});
  expectTerms(h, 0.0, {}, {}, {}, {}, {});
  // A fold that overflows makes the constant +infinity.
  SparseQuadraticFunction o(make(0.0, {{0, 1e308}}));
  // 1e308 * 10 is beyond the double range. As with residuals of constraint rows, the result is
  // represented by +infinity.
  o.substituteFixedValues({10.0});
  EXPECT_EQ(o.constant, kInf);
}

TEST(SparseQuadraticFunctionTest, SubstituteAffineSubstitutesEachVariableOnce) {
  // 3 x1 x2 with x1 = 2 y1 + 1 and x2 kept: 6 y1 x2 + 3 x2.
  SparseQuadraticFunction f(make(0.0, {}, {{1, 2, 3.0}}));
  // Each entry gives index, scale and offset of the replacement. The entries for x0 and x2 are the
  // identity, so only x1 changes.
  std::vector<VariableSubstitution> map = {{0, 1.0, 0.0}, {1, 2.0, 1.0}, {2, 1.0, 0.0}};
  f.substituteAffine(map, 1e-12);
  expectTerms(f, 0.0, {2}, {3.0}, {1}, {2}, {6.0});
  // 2 + x0 + x0^2 with x0 = 3 y + 1 (y the variable 0): 2 + 3y + 1 + 9y^2 + 6y + 1.
  SparseQuadraticFunction g(make(2.0, {{0, 1.0}}, {{0, 0, 1.0}}));
  // The new variable has the same index 0 as the one it replaces. Substituting into the result
  // again would apply the map twice; the expected 9 x0^2 + 9 x0 + 4 shows a single pass.
  g.substituteAffine({{0, 3.0, 1.0}}, 0.0);
  expectTerms(g, 4.0, {0}, {9.0}, {0}, {0}, {9.0});
  SparseQuadraticFunction nan(make(0.0, {{0, 1.0}}));
  // A NaN offset reaches the constant, where it is stored as +infinity so that later comparisons
  // do not have to deal with NaN.
  nan.substituteAffine({{0, 1.0, kNan}}, 0.0);
  EXPECT_EQ(nan.constant, kInf);
}

TEST(SparseQuadraticFunctionTest, SubstituteKnownProductsAndRemoveLinearTerm) {
  SparseQuadraticFunction f(make(1.0, {{0, 1.0}, {2, 1.0}}, {{0, 1, 2.0}, {1, 1, 5.0}, {1, 2, 3.0}}));
  const std::uint64_t n = 3;
  // A pair (i, j) is looked up under the key i + n * j, so with n = 3 the pair (0, 1) has key 3
  // and the square (1, 1) has key 4.
  const std::unordered_map<std::uint64_t, double> products = {{0 + n * 1, 4.0}, {1 + n * 1, 9.0}};
  f.prepared = true;
  // The known product x0 x1 = 4 moves 2 * 4 = 8 into the constant, giving 9, and the return value
  // counts the terms replaced. The square 5 x1^2 stays although its key is in the map.
  EXPECT_EQ(f.substituteKnownProducts(products, n), 1u);  // the diagonal key is not used
  expectTerms(f, 9.0, {0, 2}, {1.0, 1.0}, {1, 1}, {1, 2}, {5.0, 3.0});
  EXPECT_FALSE(f.prepared);
  // The matching term is already gone, so a second call changes nothing and returns 0.
  EXPECT_EQ(f.substituteKnownProducts(products, n), 0u);
  // Set again by hand, because the substitution cleared it and the removal has to clear it on its
  // own.
  f.prepared = true;
  f.removeLinearTerm(2);
  expectTerms(f, 9.0, {0}, {1.0}, {1, 1}, {1, 2}, {5.0, 3.0});
  EXPECT_FALSE(f.prepared);
  f.removeLinearTerm(7);  // absent: nothing
  EXPECT_EQ(f.nbLinear, 1u);
}

TEST(SparseQuadraticFunctionTest, ScaleMultipliesEverythingAndSwapsEigenvalues) {
  SparseQuadraticFunction f(make(1.0, {{0, 2.0}}, {{0, 0, 3.0}, {0, 1, -1.0}}));
  prepareFor(f, 2);
  // The eigenvalue bounds are plain numbers set by hand and are not those of this function; the
  // test only follows how scale transforms them.
  f.minEigenvalue = -1.0;
  f.maxEigenvalue = 4.0;
  f.eigenvaluesKnown = true;
  f.scale(-2.0);
  expectTerms(f, -2.0, {0}, {-4.0}, {0, 0}, {0, 1}, {-6.0, 2.0});
  EXPECT_EQ(f.variableLinearCoefficients, (std::vector<double>{-4.0, 0.0}));
  EXPECT_EQ(f.diagonalCoefficients, (std::vector<double>{-6.0, 0.0}));
  EXPECT_EQ(f.rows[0].coefficients, (std::vector<double>{2.0}));
  // A negative factor reverses the order, so the new minimum comes from the old maximum: -2 * 4 =
  // -8, and the new maximum is -2 * -1 = 2. Without the swap the minimum would exceed the maximum.
  EXPECT_EQ(f.minEigenvalue, -8.0);
  EXPECT_EQ(f.maxEigenvalue, 2.0);
  // Scaling keeps the variables and the places of the terms, so the derived arrays are scaled in
  // place and no new prepare is needed.
  EXPECT_TRUE(f.prepared);
  EXPECT_TRUE(f.eigenvaluesKnown);
}

// The rewriting operations keep the function's value: on random functions
// (fixed seed), the value of the rewritten function at a point y equals the
// value of the original at the point the rewriting stands for.
double valueWithConstant(const SparseQuadraticFunction& f, const std::vector<double>& x) {
  const CompensatedPair p = f.evaluate(x);
  // evaluate returns the linear and quadratic part only. The two parts of the pair are added
  // first, so the correction is not lost against a large constant.
  return f.constant + (p.sum + p.error);
}

// Needs n >= 1 for the index range. Both term counts can be 0, so constant, purely linear and
// purely quadratic functions occur too.
SparseQuadraticFunction randomFunction(std::mt19937_64& rng, std::uint64_t n) {
  std::uniform_int_distribution<std::uint64_t> var(0, n - 1);
  std::uniform_real_distribution<double> coef(-3.0, 3.0);
  QuadraticExpression e;
  e.constant = coef(rng);
  for (int k = static_cast<int>(rng() % 6); k > 0; --k) e.addTerm(var(rng), coef(rng));
  for (int k = static_cast<int>(rng() % 8); k > 0; --k) e.quadraticTerms.push_back({var(rng), var(rng), coef(rng)});
  // The drawn terms may repeat a variable or a pair and may have the larger index first.
  e.normalize();
  return SparseQuadraticFunction(e);
}

TEST(SparseQuadraticFunctionTest, RewritingKeepsTheValueOnRandomFunctions) {
  std::mt19937_64 rng(31337);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t n = 1 + rng() % 7;
    // m is drawn independently of n, so a rewriting can squeeze several variables into one or
    // spread them over a larger index range.
    const std::uint64_t m = 1 + rng() % 7;  // variables after the rewriting
    const SparseQuadraticFunction f = randomFunction(rng, n);
    std::vector<double> y(m);
    for (double& v : y) v = value(rng);
    std::ostringstream instance;
    instance.precision(17);
    instance << "f = " << f.toString() << "\ny =";
    for (const double v : y) instance << " " << v;

    // Merging renumbering: x_v = y[map[v]].
    std::vector<std::uint64_t> map(n);
    std::vector<double> x(n);
    for (std::uint64_t v = 0; v < n; ++v) {
      map[v] = rng() % m;
      // x is the point at which the original function must have the value that the rewritten one
      // has at y. With map[0] = map[1] = 2, both x0 and x1 take the value y2.
      x[v] = y[map[v]];
    }
    SparseQuadraticFunction merged = f;
    // With threshold 0 no small but non-zero coefficient is dropped, which would change the value
    // beyond the tolerance.
    merged.renumberAndMerge(map, 0.0);
    EXPECT_NEAR(valueWithConstant(merged, y), valueWithConstant(f, x), 1e-11) << instance.str() << "\nmerge";

    // Affine substitution: x_v = scale * y[index] + offset.
    std::vector<VariableSubstitution> substitution(n);
    for (std::uint64_t v = 0; v < n; ++v) {
      substitution[v] = {static_cast<std::uint32_t>(rng() % m), value(rng), value(rng)};
      x[v] = substitution[v].scale * y[substitution[v].index] + substitution[v].offset;
    }
    SparseQuadraticFunction substituted = f;
    substituted.substituteAffine(substitution, 0.0);
    // The substitution multiplies out products of scales and offsets and sums many small
    // contributions, so more rounding is allowed than for the merge.
    EXPECT_NEAR(valueWithConstant(substituted, y), valueWithConstant(f, x), 1e-10) << instance.str() << "\naffine";
    for (std::uint64_t t = 0; t < substituted.nbQuadratic; ++t) {
      // Two variables can be mapped to indices in reverse order, so the substitution has to
      // restore first <= second itself.
      EXPECT_LE(substituted.quadFirst[t], substituted.quadSecond[t]);
    }

    // Fixed values: about half of the variables fixed (NaN = free).
    std::vector<double> fixed(n, std::numeric_limits<double>::quiet_NaN());
    std::vector<double> point(n);
    for (std::uint64_t v = 0; v < n; ++v) {
      point[v] = value(rng);
      // About a quarter of the fixed variables get exactly 0, the case in which a product vanishes
      // without leaving a linear term.
      if (rng() % 2 == 0) fixed[v] = rng() % 4 == 0 ? 0.0 : point[v];
      // The original is evaluated at the same fixed values that were folded in; otherwise a
      // variable fixed to 0 would still have its random coordinate.
      if (!std::isnan(fixed[v])) point[v] = fixed[v];
    }
    SparseQuadraticFunction folded = f;
    folded.substituteFixedValues(fixed);
    EXPECT_NEAR(valueWithConstant(folded, point), valueWithConstant(f, point), 1e-11) << instance.str() << "\nfixed";
    // A variable that was fixed must not occur any more, neither in the linear terms nor in the
    // pairs checked below. The value test alone would not notice, since point holds the fixed
    // values.
    for (std::uint64_t k = 0; k < folded.nbLinear; ++k) EXPECT_TRUE(std::isnan(fixed[folded.linearVariables[k]]));
    for (std::uint64_t t = 0; t < folded.nbQuadratic; ++t) {
      EXPECT_TRUE(std::isnan(fixed[folded.quadFirst[t]]) && std::isnan(fixed[folded.quadSecond[t]]));
    }
  }
}

// ---------------------------------------------------------------------------
// Statistics

TEST(SparseQuadraticFunctionTest, CoefficientStatistics) {
  SparseQuadraticFunction f(make(-7.0, {{0, -0.5}, {2, 3.0}}, {{0, 1, 2.0}, {1, 1, -0.25}}));
  prepareFor(f, 3);
  // The constant -7 is larger in magnitude but does not count as a coefficient.
  EXPECT_EQ(f.maxAbsCoefficient(), 3.0);
  EXPECT_EQ(f.coefficientRange(), (std::pair<double, double>{0.25, 3.0}));
  // Only x0 and x1 occur in quadratic terms, with widths 4 and 9 - (-1) = 10. The width 200 of x2
  // is ignored because x2 occurs only linearly.
  EXPECT_EQ(f.maxQuadraticVariableWidth({0, -1, -100}, {4, 9, 100}), 10.0);
  EXPECT_TRUE(std::isnan(f.maxQuadraticVariableWidth({kNan, 0, 0}, {1, 1, 1})));
  // The scale is the largest of 1, the magnitude of the constant and the magnitudes of the
  // function's variables. At the origin the constant 7 decides, and an empty function falls back
  // to 1.
  EXPECT_EQ(f.violationScale({0.0, 0.0, 0.0}), 7.0);
  EXPECT_EQ(f.violationScale({0.0, 0.0, -12.0}), 12.0);  // x2 occurs only linearly and still counts
  EXPECT_EQ(f.violationScale({0.0, 20.0, 0.0}), 20.0);
  EXPECT_TRUE(std::isnan(f.violationScale({kNan, 0.0, 0.0})));
  const SparseQuadraticFunction empty;
  EXPECT_EQ(empty.maxAbsCoefficient(), 0.0);
  // With no coefficient the range is the neutral start of a minimum and maximum search, so the
  // lower end is above the upper end.
  EXPECT_EQ(empty.coefficientRange(), (std::pair<double, double>{kInf, -kInf}));
  EXPECT_EQ(empty.violationScale({}), 1.0);
  EXPECT_EQ(empty.maxQuadraticVariableWidth({}, {}), 0.0);
  SparseQuadraticFunction zero(make(0.0, {{0, 0.0}}, {{0, 0, 4.0}}));
  // A stored zero coefficient takes part in the range and pulls the minimum down to 0.
  EXPECT_EQ(zero.coefficientRange(), (std::pair<double, double>{0.0, 4.0}));
  SparseQuadraticFunction withNan(make(0.0, {{0, kNan}}, {{0, 0, 4.0}}));
  EXPECT_TRUE(std::isnan(withNan.maxAbsCoefficient()));
}

TEST(SparseQuadraticFunctionTest, ScalingFactorByMode) {
  // 3 x0 + 2 x0 x1 + x1^2 over x0 in [1, 2], x1 in [-1, 4]:
  // d/dx0 = 3 + 2 x1 in [1, 11] (d = 1); d/dx1 = 2 x0 + 2 x1 in [0, 12]
  // (d = 0); s = 2 and the largest coefficient 3 > sqrt(2) decides.
  SparseQuadraticFunction f(make(0.0, {{0, 3.0}}, {{0, 1, 2.0}, {1, 1, 1.0}}));
  prepareFor(f, 2);
  const std::vector<double> lower = {1.0, -1.0};
  const std::vector<double> upper = {2.0, 4.0};
  // The work space has two places for each of the two variables and must be handed back as zeros,
  // since the next call builds its sums on top of it.
  std::vector<double> work(4, 0.0);
  struct Case {
    int mode;
    double want;
  };
  // Mode 1 divides by the largest coefficient, 3. Mode 2 also compares with sqrt(s), and 3 is
  // larger. Mode 3 gives 1 / sqrt(3), in agreement with the geometric mean of the smallest and
  // largest coefficient, sqrt(1 * 3). The modes 0 and 7 leave the row unscaled.
  const Case cases[] = {{1, 1.0 / 3.0}, {2, 1.0 / 3.0}, {3, 1.0 / std::sqrt(3.0)}, {0, 1.0}, {7, 1.0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(f.scalingFactor(c.mode, lower, upper, work), c.want) << "mode " << c.mode;
    EXPECT_EQ(work, (std::vector<double>(4, 0.0))) << "mode " << c.mode;
  }
  // Small coefficients: mode 2 takes 1 / sqrt(s): 0.1 x0 x1 over [1, 2] x [1, 2]
  // gives ranges [0.1, 0.2] for both, s = 1 + 0.01 + 0.01.
  SparseQuadraticFunction small(make(0.0, {}, {{0, 1, 0.1}}));
  std::vector<double> shortWork;  // grown on demand
  // This function was never prepared, so the scaling has to work from the terms alone, without
  // positions or rows.
  EXPECT_DOUBLE_EQ(small.scalingFactor(2, {1.0, 1.0}, {2.0, 2.0}, shortWork), 1.0 / std::sqrt(1.02));
  EXPECT_EQ(shortWork, (std::vector<double>(4, 0.0)));
}

// Rows without a usable coefficient norm keep factor 1 in every mode: no
// terms, a zero coefficient (mode 3) and a NaN coefficient. A zero
// quadratic coefficient over infinite bounds contributes nothing in mode 2
// (instead of 0 * infinity = NaN).
TEST(SparseQuadraticFunctionTest, ScalingFactorWithoutAUsableNormIsOne) {
  const std::vector<double> lower = {-kInf, 0.0};
  const std::vector<double> upper = {kInf, 1.0};
  std::vector<double> work(4, 0.0);
  const SparseQuadraticFunction empty(make(2.0, {}));
  const SparseQuadraticFunction zeroLinear(make(0.0, {{1, 0.0}}, {{1, 1, 2.0}}));
  const SparseQuadraticFunction zeroQuadratic(make(0.0, {{1, 1.0}}, {{0, 1, 0.0}}));
  const SparseQuadraticFunction withNan(make(0.0, {{1, kNan}}));
  for (int mode = 0; mode <= 4; ++mode) {
    EXPECT_EQ(empty.scalingFactor(mode, lower, upper, work), 1.0) << "mode " << mode;
    EXPECT_EQ(withNan.scalingFactor(mode, lower, upper, work), 1.0) << "mode " << mode;
  }
  EXPECT_EQ(zeroLinear.scalingFactor(3, lower, upper, work), 1.0);
  // The zero product adds nothing to the derivative of x1, which stays at its linear coefficient
  // 1, so s = 1 + 1 = 2.
  EXPECT_DOUBLE_EQ(zeroQuadratic.scalingFactor(2, lower, upper, work), 1.0 / std::sqrt(2.0));
  EXPECT_EQ(work, (std::vector<double>(4, 0.0)));
}

TEST(SparseQuadraticFunctionTest, IsIntegral) {
  // x2 is the continuous variable. A term that contains it is not integral whatever its
  // coefficient.
  const std::vector<bool> integer = {true, true, false};
  struct Case {
    QuadraticExpression e;
    bool ignoreConstant;
    bool want;
  };
  const Case cases[] = {
      {make(2.0, {{0, 3.0}}, {{0, 1, -2.0}}), false, true},
      {make(2.5, {{0, 3.0}}, {{0, 1, -2.0}}), false, false},
      {make(2.5, {{0, 3.0}}, {{0, 1, -2.0}}), true, true},
      {make(0.0, {{0, 0.5}}), false, false},
      {make(0.0, {{2, 1.0}}), false, false},
      {make(0.0, {}, {{0, 2, 1.0}}), false, false},
      {make(0.0, {}, {{1, 1, 1.5}}), false, false},
  };
  for (const Case& c : cases) {
    // Integral coefficients and integer variables are both required. The constant 2.5 spoils the
    // result unless it is ignored, and the square with coefficient 1.5 fails although x1 is
    // integer.
    EXPECT_EQ(SparseQuadraticFunction(c.e).isIntegral(integer, c.ignoreConstant), c.want)
        << SparseQuadraticFunction(c.e).toString();
  }
}

// Lock codes from the sign range of each partial derivative over the box.
TEST(SparseQuadraticFunctionTest, PropagateLocksFollowsTheDerivativeSign) {
  constexpr std::uint16_t kDown = DirectionTracker::kLockedDown;
  constexpr std::uint16_t kUp = DirectionTracker::kLockedUp;
  constexpr std::uint16_t kNone = DirectionTracker::kNoLock;
  constexpr std::uint16_t kBoth = DirectionTracker::kLockedBoth;
  struct Case {
    const char* name;
    double lower;
    double upper;
    std::uint16_t before;
    std::uint16_t after;
  };
  // x^2 - 4 <= 0: df/dx = 2x.
  const Case cases[] = {
      {"x in [1, 3], nothing known", 1.0, 3.0, kNone, kUp},
      {"x in [1, 3], locked down", 1.0, 3.0, kDown, kBoth},
      {"x in [1, 3], locked up", 1.0, 3.0, kUp, kUp},
      {"x in [-3, -1], nothing known", -3.0, -1.0, kNone, kDown},
      {"x in [-3, -1], locked up", -3.0, -1.0, kUp, kBoth},
      {"x in [-1, 3]", -1.0, 3.0, kNone, kBoth},
      {"x in [0, 0]", 0.0, 0.0, kNone, kUp},
  };
  SparseQuadraticFunction f(make(-4.0, {}, {{0, 0, 1.0}}));
  prepareFor(f, 1);
  // For a row f <= 0 a non-negative derivative means that raising x can only hurt, which locks it
  // upwards; a non-positive one locks it downwards. Locks accumulate, so a variable already locked
  // down ends up locked both ways. At x in [0, 0] the derivative is 0 and counts as non-negative.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint16_t> codes = {c.before};
    std::vector<bool> queued = {false};
    std::deque<std::uint64_t> queue;
    f.propagateLocks({c.lower}, {c.upper}, codes, queued, queue);
    EXPECT_EQ(codes[0], c.after);
    // A variable is queued only if its code changes, so that its new lock can be passed on. The
    // case that starts locked up and stays so leaves the queue empty.
    const bool changed = c.before != c.after;
    EXPECT_EQ(queue, changed ? std::deque<std::uint64_t>{0} : std::deque<std::uint64_t>{});
    EXPECT_EQ(queued[0], changed);
    f.propagateLocks({c.lower}, {c.upper}, codes, queued, queue);  // no second change, no second entry
    EXPECT_EQ(queue.size(), changed ? 1u : 0u);
  }
  // x0 x1 + 2 x2 - x3 over x0 in [1, 2], x1 in [-1, 1]: df/dx0 = x1 (both
  // signs), df/dx1 = x0 >= 1; x2 and x3 occur linearly.
  SparseQuadraticFunction g(make(0.0, {{2, 2.0}, {3, -1.0}}, {{0, 1, 1.0}}));
  prepareFor(g, 4);
  std::vector<std::uint16_t> codes(4, kNone);
  std::vector<bool> queued(4, false);
  std::deque<std::uint64_t> queue;
  g.propagateLocks({1.0, -1.0, 0.0, 0.0}, {2.0, 1.0, 1.0, 1.0}, codes, queued, queue);
  // The derivative of x0 ranges over [-1, 1] and locks both ways, that of x1 over [1, 2] and locks
  // upwards. For x2 and x3 the sign of the coefficient decides, whatever their bounds are.
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{kBoth, kUp, kUp, kDown}));
  EXPECT_EQ(queue, (std::deque<std::uint64_t>{0, 1, 2, 3}));
}

TEST(SparseQuadraticFunctionTest, ExpressionFromALinearFunction) {
  SparseLinearFunction f;
  f.nbTerms = 2;
  f.constant = 4.0;
  // The indices are in descending order on purpose: the conversion keeps the order of the terms
  // and does not sort.
  f.indices = {3, 1};
  f.coefficients = {-1.0, 2.0};
  const QuadraticExpression e(f);
  EXPECT_EQ(e.constant, 4.0);
  EXPECT_EQ(e.linearTerms, (std::vector<QuadraticExpression::LinearTerm>{{3, -1.0}, {1, 2.0}}));
  EXPECT_TRUE(e.quadraticTerms.empty());
  QuadraticExpression appended = make(1.0, {{0, 1.0}}, {{0, 0, 1.0}});
  // The constant is replaced by 4 while the linear terms are appended behind the existing one, and
  // the quadratic term is left alone. To get a pure copy the expression has to be empty
  // beforehand.
  appended.assign(f);
  EXPECT_EQ(appended.constant, 4.0);
  EXPECT_EQ(appended.linearTerms, (std::vector<QuadraticExpression::LinearTerm>{{0, 1.0}, {3, -1.0}, {1, 2.0}}));
  EXPECT_EQ(appended.quadraticTerms.size(), 1u);
}

// ---------------------------------------------------------------------------
// Derivatives

TEST(SparseQuadraticFunctionTest, DerivativesOfTheWorkedExamples) {
  // f = 3 x0 + 2 x0 x1 + x1^2 at (1, 2).
  SparseQuadraticFunction f(make(0.0, {{0, 3.0}}, {{0, 1, 2.0}, {1, 1, 1.0}}));
  prepareFor(f, 2);
  // The expected vectors below are by position. This makes sure that positions and variable
  // indices coincide.
  ASSERT_EQ(f.variables, (std::vector<std::uint64_t>{0, 1}));
  f.computeGradient({1.0, 2.0});
  // The derivatives are 3 + 2 x1 = 7 and 2 x0 + 2 x1 = 6, so the product with (1, -1) below is 7 -
  // 6 = 1.
  EXPECT_EQ(f.gradient, (std::vector<double>{7.0, 6.0}));
  EXPECT_EQ(f.gradientDot({1.0, -1.0}), 1.0);
  std::vector<double> out{10.0, 20.0};
  // The Hessian is [[0, 2], [2, 2]], so H (1, 1) = (2, 4) is added to the existing (10, 20). A
  // routine that overwrote its output would return (2, 4).
  f.addHessianTimesVector({1.0, 1.0}, out, 1.0);
  EXPECT_EQ(out, (std::vector<double>{12.0, 24.0}));

  // g = 3 x0^2 + 4 x0 x1 at scale 0.5.
  SparseQuadraticFunction g(make(0.0, {}, {{0, 0, 3.0}, {0, 1, 4.0}}));
  prepareFor(g, 2);
  std::vector<double> dense(4, 0.0);
  g.addToDenseHessian(dense.data(), 2, 0.5);
  // The diagonal holds the true second derivative, 0.5 * 2 * 3 = 3, and both halves get 0.5 * 4 =
  // 2.
  EXPECT_EQ(dense, (std::vector<double>{3.0, 2.0, 2.0, 0.0}));
  std::vector<double> values(3, 0.0);
  // The list maps entry numbers to places in values. The function owns entries 1 and 2, which go
  // to places 2 and 0. The 9s at both ends lie outside the three values and belong to entries this
  // function must not touch.
  const std::vector<std::uint64_t> positions{9, 2, 0, 9};
  HessianValueCursor cursor{1, &positions, &values};  // the function's entries start at 1
  g.addHessianValues(cursor, 0.5);
  EXPECT_EQ(cursor.entry, 3u);
  // The square is stored as 0.5 * 3 = 1.5, half of the dense diagonal 3, because the sparse form
  // stands for S + S^T. Place 1 belongs to no entry of this function and stays 0.
  EXPECT_EQ(values, (std::vector<double>{2.0, 0.0, 1.5}));
}

TEST(SparseQuadraticFunctionTest, WithoutQuadraticTermsTheHessianTargetsStayUnchanged) {
  SparseQuadraticFunction f(make(1.0, {{0, 2.0}, {2, -1.0}}));
  prepareFor(f, 3);
  // A non-zero fill shows both kinds of mistake, adding to the target and clearing it.
  std::vector<double> dense(9, 0.5);
  f.addToDenseHessian(dense.data(), 3, 2.0);
  EXPECT_EQ(dense, std::vector<double>(9, 0.5));
  std::vector<double> values{1.0, 2.0};
  const std::vector<std::uint64_t> positions{0, 1};
  HessianValueCursor cursor{1, &positions, &values};
  f.addHessianValues(cursor, 3.0);
  // Without entries of its own the function must leave the cursor where it is, or the next
  // function would write to the wrong places.
  EXPECT_EQ(cursor.entry, 1u);
  EXPECT_EQ(values, (std::vector<double>{1.0, 2.0}));
  std::vector<double> out{1.0, 1.0, 1.0};
  f.addHessianTimesVector({1.0, 2.0, 3.0}, out, 2.0);
  EXPECT_EQ(out, (std::vector<double>{1.0, 1.0, 1.0}));
  // The second argument is the stamp of the first entry, so an append that does nothing leaves
  // nextStamp at 5.
  SparsityPattern pattern(3, 5);
  f.appendHessianPattern(pattern);
  EXPECT_EQ(pattern.entryCount(), 0u);
  EXPECT_EQ(pattern.nextStamp(), 5u);
}

TEST(SparseQuadraticFunctionTest, GradientDotIsCompensatedAndNonFiniteReadsAsInfinity) {
  // Five linear variables: one step of four products and one more.
  SparseQuadraticFunction f(make(0.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}));
  prepareFor(f, 5);
  // The cases write the gradient buffer directly, which is by position, while the direction is by
  // variable. With this order both can be read entry by entry.
  ASSERT_EQ(f.variables, (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
  struct Case {
    const char* name;
    std::vector<double> gradient, direction;
    double want;
  };
  const std::vector<double> ones(5, 1.0);
  const Case cases[] = {
      {"cancellation", {1e16, 1.0, -1e16, 0.5, 0.25}, ones, 1.75},
      {"small last product", {1e16, 0.0, 0.0, -1e16, 1.0}, ones, 1.0},
      {"+inf entry", {1.0, kInf, 0.0, 0.0, 0.0}, ones, kInf},
      {"-inf entry", {1.0, 0.0, 0.0, 0.0, -kInf}, ones, kInf},
      {"NaN product 0 * inf", {0.0, 1.0, 1.0, 1.0, 1.0}, {kInf, 1.0, 1.0, 1.0, 1.0}, kInf},
      {"NaN direction", ones, {1.0, 1.0, 1.0, 1.0, kNan}, kInf},
      {"overflow", {1e308, 1e308, 0.0, 0.0, 0.0}, ones, kInf},
      {"plain", {1.0, 2.0, 3.0, 4.0, 5.0}, {1.0, -1.0, 1.0, -1.0, 2.0}, 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is overwritten by hand, so values can be tried that no gradient of this function
    // would have.
    f.gradient = c.gradient;
    // A result that is not finite comes back as +infinity whatever its sign, as the -inf and NaN
    // cases show. In the cancellation case a plain sum would lose the 1 next to 1e16, while the
    // compensated one keeps 1 + 0.5 + 0.25 = 1.75.
    EXPECT_EQ(f.gradientDot(c.direction), c.want);
  }
}

TEST(SparseQuadraticFunctionTest, GetQuadraticTermsFillsTheGivenOutputsOnly) {
  const SparseQuadraticFunction f(make(0.0, {{0, 1.0}}, {{0, 1, 2.0}, {1, 1, -1.0}, {0, 2, 0.5}}));
  // The vector is longer than the result and holds stale values, so the call has to replace its
  // content and size instead of appending.
  std::vector<double> coefficients(5, 9.0);
  f.getQuadraticTerms(nullptr, nullptr, &coefficients);
  EXPECT_EQ(coefficients, (std::vector<double>{2.0, -1.0, 0.5}));
  std::vector<std::uint64_t> first{7}, second;
  f.getQuadraticTerms(&first, &second, nullptr);
  EXPECT_EQ(first, (std::vector<std::uint64_t>{0, 1, 0}));
  EXPECT_EQ(second, (std::vector<std::uint64_t>{1, 1, 2}));
  const SparseQuadraticFunction linear(make(1.0, {{0, 1.0}}));
  linear.getQuadraticTerms(&first, &second, &coefficients);
  // The outputs still hold the terms of the previous call and must be emptied even though there is
  // nothing to copy.
  EXPECT_TRUE(first.empty() && second.empty() && coefficients.empty());
}

TEST(SparseQuadraticFunctionTest, PatternsCarryTheStampsFromFunctionToFunction) {
  using Entry = SparsityPattern::Entry;
  SparseQuadraticFunction f(make(0.0, {{5, 1.0}}, {{1, 3, 2.0}, {3, 3, 1.0}}));
  prepareFor(f, 6);
  ASSERT_EQ(f.variables, (std::vector<std::uint64_t>{1, 3, 5}));
  SparsityPattern pattern(6, 10);
  f.appendOuterProductPattern(pattern);
  // Three variables give six pairs with the stamps 10 to 15. The linear-only x5 takes part, since
  // its gradient entry is not zero.
  EXPECT_EQ(pattern.entries(),
            (std::deque<Entry>{{1, 1, 10}, {1, 3, 11}, {1, 5, 12}, {3, 3, 13}, {3, 5, 14}, {5, 5, 15}}));
  f.appendHessianPattern(pattern);
  f.appendOuterProductPattern(pattern);
  // Six outer-product entries, two Hessian entries and six more make 14. Nothing is merged before
  // finalize: the pair (1, 3) is kept several times and told apart by its stamp, which later leads
  // each value to its place.
  ASSERT_EQ(pattern.entryCount(), 14u);
  EXPECT_EQ(pattern.entries()[6], (Entry{1, 3, 16}));
  EXPECT_EQ(pattern.entries()[7], (Entry{3, 3, 17}));
  EXPECT_EQ(pattern.entries()[8], (Entry{1, 1, 18}));
  EXPECT_EQ(pattern.entries()[13], (Entry{5, 5, 23}));
  EXPECT_EQ(pattern.nextStamp(), 24u);

  SparseQuadraticFunction none;
  prepareFor(none, 6);
  // A function without variables has neither pairs nor terms, so the entry count and the next
  // stamp must not move.
  none.appendOuterProductPattern(pattern);
  none.appendHessianPattern(pattern);
  EXPECT_EQ(pattern.entryCount(), 14u);
  EXPECT_EQ(pattern.nextStamp(), 24u);

  // The constraint slots' pattern operations append the same entries.
  SparsityPattern slots(6, 10);
  f.addPenaltyHessianPattern(slots);
  f.addHessianPattern(slots);
  f.addPenaltyHessianPattern(slots);
  // The appends run in the same order and from the same first stamp 10 as above, so even the
  // stamps have to agree.
  EXPECT_EQ(slots.entries(), pattern.entries());
}

// The Hessian of the quadratic part, n x n row after row, from the terms:
// 2c on the diagonal for a square term, c at both places otherwise.
std::vector<double> symbolicHessian(const SparseQuadraticFunction& f, std::uint64_t n) {
  std::vector<double> h(n * n, 0.0);
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    const std::uint64_t i = f.quadFirst[t], j = f.quadSecond[t];
    const double c = f.quadCoefficients[t];
    if (i == j) {
      h[i * n + i] += 2.0 * c;
    } else {
      h[i * n + j] += c;
      h[j * n + i] += c;
    }
  }
  return h;
}

// The gradient of f at x by variable: the linear coefficients plus H x.
std::vector<double> symbolicGradient(const SparseQuadraticFunction& f, const std::vector<double>& h,
                                     const std::vector<double>& x) {
  const std::uint64_t n = x.size();
  std::vector<double> g(n, 0.0);
  for (std::uint64_t k = 0; k < f.nbLinear; ++k) g[f.linearVariables[k]] += f.linearCoefficients[k];
  for (std::uint64_t i = 0; i < n; ++i) {
    // The product with H covers squares as well: c x_i^2 has 2c on the diagonal and contributes 2
    // c x_i.
    for (std::uint64_t j = 0; j < n; ++j) g[i] += h[i * n + j] * x[j];
  }
  return g;
}

// The buffer of a prepared function spread out by variable.
std::vector<double> gradientByVariable(const SparseQuadraticFunction& f, std::uint64_t n) {
  std::vector<double> g(n, 0.0);
  // The buffer is indexed by position, so each entry is moved to its variable. Model variables
  // that do not occur in f keep the derivative 0.
  for (std::uint64_t p = 0; p < f.nbVariables; ++p) g[f.variables[p]] = f.gradient[p];
  return g;
}

TEST(SparseQuadraticFunctionTest, DerivativesMatchFiniteDifferencesAndTheSymbolicForms) {
  std::mt19937_64 rng(144001);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  const double scales[] = {1.0, -2.0, 0.5, 0.3};
  for (int round = 0; round < 400; ++round) {
    const std::uint64_t n = 1 + rng() % 9;
    SparseQuadraticFunction f = randomFunction(rng, n);
    prepareFor(f, n);
    std::vector<double> x(n), v(n), w(n);
    for (std::uint64_t k = 0; k < n; ++k) {
      x[k] = value(rng);
      v[k] = value(rng);
      w[k] = value(rng);
    }
    const double s = scales[rng() % 4];
    std::ostringstream instance;
    instance.precision(17);
    instance << "f = " << f.toString() << ", s = " << s << "\nx =";
    for (const double e : x) instance << " " << e;
    instance << "\nv =";
    for (const double e : v) instance << " " << e;
    SCOPED_TRACE(instance.str());

    const std::vector<double> h = symbolicHessian(f, n);
    const std::vector<double> g = symbolicGradient(f, h, x);
    f.computeGradient(x);
    const std::vector<double> buffer = gradientByVariable(f, n);
    constexpr double kStep = 1e-3;
    for (std::uint64_t i = 0; i < n; ++i) {
      // The tolerance is relative for large entries and absolute for small ones: an entry of 9
      // allows 1e-11, an entry of 0 allows 1e-12.
      ASSERT_NEAR(buffer[i], g[i], 1e-12 * (1.0 + std::fabs(g[i]))) << "symbolic gradient of x" << i;
      std::vector<double> plus = x, minus = x;
      plus[i] += kStep;
      minus[i] -= kStep;
      // The constant appears in both values and cancels. As f is quadratic the central difference
      // is exact up to rounding, so a fairly coarse step of 1e-3 can be used.
      const double difference = (valueWithConstant(f, plus) - valueWithConstant(f, minus)) / (2 * kStep);
      ASSERT_NEAR(buffer[i], difference, 1e-8) << "finite difference of x" << i;
      // Column i of the Hessian from differences of the gradient.
      f.computeGradient(plus);
      const std::vector<double> up = gradientByVariable(f, n);
      f.computeGradient(minus);
      const std::vector<double> down = gradientByVariable(f, n);
      for (std::uint64_t j = 0; j < n; ++j) {
        ASSERT_NEAR((up[j] - down[j]) / (2 * kStep), h[j * n + i], 1e-8) << "Hessian at (" << j << ", " << i << ")";
      }
    }
    // The loop leaves the gradient of a shifted point behind. The product g . v further down reads
    // f.gradient and needs the one at x.
    f.computeGradient(x);

    // Dense and sparse Hessians hold s H exactly: every place gets one term.
    std::vector<double> dense(n * n, 0.0);
    f.addToDenseHessian(dense.data(), n, s);
    // Exact equality holds even for the scale 0.3, because doubling is exact in binary: (s c) * 2
    // and s * (2 c) round to the same number.
    for (std::uint64_t k = 0; k < n * n; ++k) ASSERT_EQ(dense[k], s * h[k]) << "dense place " << k;
    SparsityPattern pattern(n, 0);
    f.appendHessianPattern(pattern);
    pattern.finalize();
    pattern.beginValues();
    HessianValueCursor cursor = pattern.valueCursor();
    f.addHessianValues(cursor, s);
    ASSERT_EQ(cursor.entry, f.nbQuadratic);
    std::vector<double> represented(n * n, 0.0);  // S + S^T of the stored triangle
    for (std::uint64_t e = 0; e < pattern.nbEntries(); ++e) {
      const std::uint64_t lo = pattern.entryLower()[e], hi = pattern.entryUpper()[e];
      // For a diagonal entry lo == hi, so both lines hit the same place and double the stored
      // value, as S + S^T requires.
      represented[lo * n + hi] += pattern.entryValues()[e];
      represented[hi * n + lo] += pattern.entryValues()[e];
    }
    for (std::uint64_t k = 0; k < n * n; ++k) ASSERT_EQ(represented[k], s * h[k]) << "sparse place " << k;

    // out += s H v.
    std::vector<double> out = w;
    f.addHessianTimesVector(v, out, s);
    for (std::uint64_t i = 0; i < n; ++i) {
      double expected = 0.0;
      for (std::uint64_t j = 0; j < n; ++j) expected += h[i * n + j] * v[j];
      ASSERT_NEAR(out[i], w[i] + s * expected, 1e-12 * (1.0 + std::fabs(expected))) << "H v at " << i;
    }

    // g . v: the same compensated sequence as one product at a time, and
    // close to the sum in extended precision.
    CompensatedPair sequential;
    long double wide = 0.0L;
    for (std::uint64_t p = 0; p < f.nbVariables; ++p) {
      // The products are added by position, in the order of f.variables. The exact comparison
      // below means that gradientDot may not regroup the additions, even when it takes several
      // products in one step.
      addCompensated(sequential, f.gradient[p] * v[f.variables[p]]);
      // The cast makes the product extended as well, not just the sum. Where long double is no
      // wider than double this is an ordinary sum, which the tolerance of 1e-12 still allows for.
      wide += static_cast<long double>(f.gradient[p]) * v[f.variables[p]];
    }
    const double dot = f.gradientDot(v);
    ASSERT_EQ(dot, sequential.sum);
    ASSERT_NEAR(dot, static_cast<double>(wide), 1e-12);

    // The outer-product pattern: every pair of the function's variables
    // once, upper triangle, a the outer loop, consecutive stamps.
    SparsityPattern outer(n, 3);
    f.appendOuterProductPattern(outer);
    // With 3 variables there are 3 * 4 / 2 = 6 pairs, and with none there are 0. The check stops
    // the test before the loop could read past the entries.
    ASSERT_EQ(outer.entryCount(), f.nbVariables * (f.nbVariables + 1) / 2);
    std::uint64_t k = 0;
    for (std::uint64_t a = 0; a < f.nbVariables; ++a) {
      // k runs on across the outer loop, so it is the rank of the pair. With three variables the
      // pair (a, b) = (1, 1) follows (0, 0), (0, 1) and (0, 2), has rank 3 and carries the stamp
      // 6.
      for (std::uint64_t b = a; b < f.nbVariables; ++b, ++k) {
        ASSERT_EQ(outer.entries()[k], (SparsityPattern::Entry{f.variables[a], f.variables[b], 3 + k}));
      }
    }
  }
}

}  // namespace sparse_quadratic_function_test
}  // namespace vorlan
