/*
 * Exercises sparse linear rows, a constant plus a sum of terms, read as equalities (value = 0) or
 * inequalities (value <= 0). rowOf builds a row from a constant and a term list, termsOf reads it
 * back in stored order, and setBox fills the domain that the propagation tests then modify in
 * place. Fixed tables cover construction, variable mappings, rescaling, overflow, text,
 * integrality and locks. Random rows are checked against a gradient summed per variable, and
 * random boxes against a full enumeration of their points.
 */
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <sstream>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"

namespace vorlan::SparseLinearConstraintTest {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal to itself, so a table entry that expects it needs an isnan branch where results
// are compared.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Terms = std::vector<std::pair<std::uint64_t, double>>;

// Copies the terms in the given order, without merging repeats or dropping zeros, so a table can
// state such rows directly.
LinearExpression expressionOf(double constant, const Terms& terms) {
  LinearExpression e;
  e.constant = constant;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  return e;
}

template <class Row>
Row rowOf(double constant, const Terms& terms) {
  // Row cannot be deduced from the arguments, so callers name the equality or inequality type. The
  // same table entry can then be built as both.
  return Row(expressionOf(constant, terms));
}

// Taking the common base lets one helper read both kinds of row. indices and coefficients are
// parallel vectors, and pairing them in stored order makes comparisons sensitive to order.
Terms termsOf(const SparseLinearFunction& f) {
  Terms terms;
  for (std::size_t i = 0; i < f.indices.size(); ++i) terms.push_back({f.indices[i], f.coefficients[i]});
  return terms;
}

// Three parallel vectors indexed by variable. They must have the same length, as setBox and
// describe go by the size of lower.
struct Box {
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<bool> integer;
};

// Replaces bounds and flags but does not touch domain.consistent. A domain found inconsistent
// stays so, and a test that reads that flag should start from a domain still marked consistent.
void setBox(FactoredDomain& domain, const Box& box) {
  domain.lowerBounds = box.lower;
  domain.upperBounds = box.upper;
  domain.integer = box.integer;
  domain.nonzero.assign(box.lower.size(), false);
}

std::string describe(const char* kind, const SparseLinearFunction& f, const Box& box) {
  std::ostringstream out;
  out.precision(17);
  out << kind << " " << f.constant;
  for (std::size_t i = 0; i < f.indices.size(); ++i) out << " + " << f.coefficients[i] << " x" << f.indices[i];
  out << "; box";
  for (std::size_t v = 0; v < box.lower.size(); ++v) {
    out << " x" << v << (box.integer[v] ? " int [" : " [") << box.lower[v] << ", " << box.upper[v] << "]";
  }
  return out.str();
}

TEST(SparseLinearConstraintTest, ConstructionCopiesTermsInOrder) {
  // Variable 4 appears twice with 1 and -5. Both entries must stay, giving 3 terms and not a
  // merged coefficient of -4.
  const SparseLinearEq eq = rowOf<SparseLinearEq>(-3.0, {{4, 1.0}, {1, 2.0}, {4, -5.0}});
  EXPECT_EQ(eq.nbTerms, 3u);
  EXPECT_EQ(eq.constant, -3.0);
  EXPECT_EQ(termsOf(eq), (Terms{{4, 1.0}, {1, 2.0}, {4, -5.0}}));

  SparseLinearFunction f;
  f.constant = 2.0;
  f.addTerm(7, -1.0);
  const SparseLinearIneq fromFunction(f);
  EXPECT_EQ(termsOf(fromFunction), (Terms{{7, -1.0}}));
  EXPECT_EQ(fromFunction.constant, 2.0);
  EXPECT_FALSE(fromFunction.isObjectiveBound);

  QuadraticExpression q;
  q.constant = 1.5;
  q.linearTerms = {{2, 3.0}, {0, -1.0}};
  // The row takes over the constant and the two linear terms. The pair (0, 1) has no place in a
  // linear row and leaves no trace in it.
  q.quadraticTerms = {{0, 1, 4.0}};
  const SparseLinearIneq fromQuadratic(q);
  EXPECT_EQ(termsOf(fromQuadratic), (Terms{{2, 3.0}, {0, -1.0}}));
  EXPECT_EQ(fromQuadratic.constant, 1.5);
  EXPECT_EQ(fromQuadratic.nbTerms, 2u);
  EXPECT_FALSE(fromQuadratic.isObjectiveBound);

  // Changing the copy must not reach back into its source: after addTerm the copy has 3 terms and
  // the source still has 2. The flag is also set on the copy alone.
  SparseLinearIneq copy = fromQuadratic;
  copy.isObjectiveBound = true;
  copy.addTerm(9, 1.0);
  EXPECT_EQ(fromQuadratic.nbTerms, 2u);
  EXPECT_EQ(copy.nbTerms, 3u);
}

TEST(SparseLinearConstraintTest, RowsFromAFunctionCopyItUnchanged) {
  // Unsorted, a repeated index and a zero coefficient: nothing is
  // canonicalised on the way.
  SparseLinearFunction f;
  // The vectors are filled directly instead of through addTerm, so the count has to be set by hand
  // to match their length.
  f.nbTerms = 4;
  f.constant = -2.5;
  f.indices = {6, 2, 6, 0};
  f.coefficients = {1.0, 0.0, -3.0, 0.25};
  const SparseLinearEq eq(f);
  const SparseLinearIneq ineq(f);
  // The casts to the common base give both list elements one type, which the deduction of the
  // braced list requires.
  for (const SparseLinearConstraint* row : {static_cast<const SparseLinearConstraint*>(&eq),
                                            static_cast<const SparseLinearConstraint*>(&ineq)}) {
    EXPECT_EQ(row->nbTerms, 4u);
    EXPECT_EQ(row->constant, -2.5);
    EXPECT_EQ(row->indices, f.indices);
    EXPECT_EQ(row->coefficients, f.coefficients);
  }
  EXPECT_FALSE(ineq.isObjectiveBound);
}

TEST(SparseLinearConstraintTest, StructuralQueriesFollowTheTermCount) {
  FactoredDomain domain;
  // Zero terms is the edge case: the row then consists of its constant, has size 1 and has no
  // Hessian entries.
  for (std::uint64_t n : {0u, 1u, 3u}) {
    Terms terms;
    for (std::uint64_t k = 0; k < n; ++k) terms.push_back({k, 1.0 + static_cast<double>(k)});
    const SparseLinearIneq row = rowOf<SparseLinearIneq>(1.0, terms);
    const FactoredConstraint& c = row;
    EXPECT_EQ(c.size(), n + 1) << n;
    EXPECT_EQ(c.nbVariables(), n) << n;
    EXPECT_EQ(c.nbHessianEntries(), 0u) << n;
    EXPECT_EQ(c.hessianProductCost(), 0u) << n;
    // A penalty on the squared row couples each pair of terms, a term with itself included. Three
    // terms give 3 * 4 / 2 = 6 entries of one triangle, although the Hessian of the row itself is
    // empty.
    EXPECT_EQ(c.nbPenaltyHessianEntries(), n * (n + 1) / 2) << n;
    EXPECT_EQ(c.penaltyHessianProductCost(), 2 * n) << n;
    EXPECT_TRUE(c.isLinear());
    EXPECT_TRUE(c.isMilpRepresentable(domain));
    EXPECT_TRUE(c.isConvex());
    EXPECT_FALSE(c.isMonotone(domain));
    EXPECT_TRUE(c.isValid());
  }
}

// map[v] is the new index of the old variable v. The field operation selects which of the three
// calls the loop makes.
struct RenumberCase {
  const char* name;
  int operation;  // 0 renumber, 1 permute, 2 merge
  Terms terms;
  std::vector<std::uint64_t> map;
  Terms expected;
};

TEST(SparseLinearConstraintTest, RenumberPermuteAndMergeVariables) {
  // Renumbering only replaces indices, so 5, 3, 4 stays unsorted. Permuting with {2, 0, 1} sends
  // 0, 2, 1 to 2, 1, 0 and then sorts. In the first merge x0 and x2 both become variable 1, with 1
  // + 3 = 4. In the second, 1 - 1 = 0 falls under the tolerance and the term disappears.
  const std::vector<RenumberCase> cases{
      {"renumber keeps positions", 0, {{0, 1.0}, {2, 2.0}, {1, 3.0}}, {5, 4, 3}, {{5, 1.0}, {3, 2.0}, {4, 3.0}}},
      {"permute sorts", 1, {{0, 1.0}, {2, 2.0}, {1, 3.0}}, {2, 0, 1}, {{0, 3.0}, {1, 2.0}, {2, 1.0}}},
      {"merge sums shared variables", 2, {{0, 1.0}, {1, 2.0}, {2, 3.0}}, {1, 0, 1}, {{0, 2.0}, {1, 4.0}}},
      {"merge drops cancelled terms", 2, {{0, 1.0}, {1, -1.0}, {2, 3.0}}, {0, 0, 1}, {{1, 3.0}}},
  };
  for (const RenumberCase& c : cases) {
    SparseLinearEq row = rowOf<SparseLinearEq>(1.0, c.terms);
    if (c.operation == 0) row.renumberVariables(c.map);
    if (c.operation == 1) row.permuteVariables(c.map);
    if (c.operation == 2) row.mergeVariables(c.map, 1e-10);
    EXPECT_EQ(termsOf(row), c.expected) << c.name;
    // The count is checked apart from the terms, since termsOf goes by the length of the vectors
    // and would not show a stale nbTerms.
    EXPECT_EQ(row.nbTerms, c.expected.size()) << c.name;
    EXPECT_EQ(row.constant, 1.0) << c.name;
  }
}

// Entry v of substitution replaces x_v by scale * y_index + offset, written as {index, scale,
// offset}. The offsets move into the constant and the scales into the coefficients.
struct SubstituteCase {
  const char* name;
  double constant;
  Terms terms;
  std::vector<VariableSubstitution> substitution;
  double expectedConstant;
  Terms expected;
};

TEST(SparseLinearConstraintTest, SubstituteVariablesFoldsOffsetsAndScales) {
  // In "compensated offsets", 1e16 + 1 rounds back to 1e16 in plain double arithmetic, so
  // subtracting 1e16 would leave 0. The expected 1 needs the rounding error to be carried along.
  // In "two onto one" both variables become multiples of y0 and cancel, which leaves an empty row.
  // A NaN constant leaves even the indices alone: x0 is not moved to 3.
  const std::vector<SubstituteCase> cases{
      // 1 + 2 x0 + 3 x1 with x0 = 2 y1 + 1, x1 = -y0 + 4: 15 + 4 y1 - 3 y0
      {"scale and offset", 1.0, {{0, 2.0}, {1, 3.0}}, {{1, 2.0, 1.0}, {0, -1.0, 4.0}}, 15.0, {{0, -3.0}, {1, 4.0}}},
      {"two onto one", 0.0, {{0, 1.0}, {1, 1.0}}, {{0, 1.0, 0.0}, {0, -1.0, 0.0}}, 0.0, {}},
      {"compensated offsets", 1e16, {{0, 1.0}, {1, -1.0}}, {{0, 1.0, 1.0}, {1, 1.0, 1e16}}, 1.0,
       {{0, 1.0}, {1, -1.0}}},
      {"overflow reads +inf", 0.0, {{0, 1e308}}, {{0, 1.0, 10.0}}, kInf, {{0, 1e308}}},
      {"NaN constant changes nothing", kNaN, {{0, 2.0}}, {{3, 5.0, 1.0}}, kNaN, {{0, 2.0}}},
      {"empty row, tiny constant", 1e-7, {}, {}, 1e-7, {}},
      {"empty row, small constant kept by canonicalize", 0.5, {}, {}, 0.5, {}},
  };
  for (const SubstituteCase& c : cases) {
    SparseLinearIneq row = rowOf<SparseLinearIneq>(c.constant, c.terms);
    // The second argument is the tolerance for dropping coefficients. It does not apply to the
    // constant: the empty row with 1e-7 keeps its constant.
    row.substituteVariables(c.substitution, 1e-10);
    if (std::isnan(c.expectedConstant)) {
      EXPECT_TRUE(std::isnan(row.constant)) << c.name;
    } else {
      EXPECT_EQ(row.constant, c.expectedConstant) << c.name;
    }
    EXPECT_EQ(termsOf(row), c.expected) << c.name;
    EXPECT_EQ(row.nbTerms, c.expected.size()) << c.name;
  }
}

struct NormalizeCase {
  const char* name;
  double constant;
  Terms terms;
  double expectedConstant;
  Terms expected;
};

TEST(SparseLinearConstraintTest, NormalizeRescalesAboveTheLargestMagnitude) {
  // The factor is 4.5e15 divided by the largest magnitude, constant included, and applies to the
  // whole row. For 9e15 it is 0.5, so 3 becomes 1.5 and -2 becomes -1. For the constant -1.8e16 it
  // is 0.25, so 4 becomes 1. Being positive, it changes neither the solutions nor the direction of
  // an inequality. One NaN or infinite entry leaves the row as it was, even next to 1e20.
  const std::vector<NormalizeCase> cases{
      {"coefficient 9e15 halves the row", 3.0, {{0, 9e15}, {1, -2.0}}, 1.5, {{0, 4.5e15}, {1, -1.0}}},
      {"exactly 4.5e15 unchanged", 3.0, {{0, 4.5e15}, {1, -2.0}}, 3.0, {{0, 4.5e15}, {1, -2.0}}},
      {"constant decides", -1.8e16, {{0, 4.0}}, -4.5e15, {{0, 1.0}}},
      {"NaN unchanged", 1e20, {{0, kNaN}}, 1e20, {{0, kNaN}}},
      {"infinite constant unchanged", kInf, {{0, 1e20}}, kInf, {{0, 1e20}}},
      {"small row unchanged", 1.0, {{0, 2.0}}, 1.0, {{0, 2.0}}},
  };
  FactoredDomain domain;
  for (const NormalizeCase& c : cases) {
    SparseLinearEq row = rowOf<SparseLinearEq>(c.constant, c.terms);
    row.normalize(domain);
    EXPECT_EQ(row.constant, c.expectedConstant) << c.name;
    // The entries are indexed below, so a wrong count must stop the test first.
    ASSERT_EQ(row.nbTerms, c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(row.indices[i], c.expected[i].first) << c.name;
      if (std::isnan(c.expected[i].second)) {
        EXPECT_TRUE(std::isnan(row.coefficients[i])) << c.name;
      } else {
        EXPECT_EQ(row.coefficients[i], c.expected[i].second) << c.name;
      }
    }
  }
}

// A row counts as met at a point when |value| <= tolerance * violationScale
// (equality) or value <= tolerance * violationScale (inequality); the
// checks are written so that a NaN would read as met, which a row value
// never is.
bool equalityMet(FactoredConstraint& row, const std::vector<double>& x) {
  // An overflowing row evaluates to +infinity while violationScale stays finite, so the comparison
  // holds and the row is reported as violated.
  const double value = row.evaluate(x);
  return !(std::abs(value) > 1e-6 * row.violationScale(x));
}
bool inequalityMet(FactoredConstraint& row, const std::vector<double>& x) {
  // This check has one side only, so a value of -infinity would pass it. That is why evaluate has
  // to return +infinity even for a sum that overflows downwards.
  const double value = row.evaluate(x);
  return !(value > 1e-6 * row.violationScale(x));
}

struct OverflowCase {
  const char* name;
  double constant;
  Terms terms;
  std::vector<double> point;
};

TEST(SparseLinearConstraintTest, RowsWhoseValueOverflowsAreViolated) {
  // In "inf minus inf", 2 * 1e308 overflows to +infinity and 2 * -1e308 to -infinity, so the plain
  // sum is NaN. That case, the downward overflows and the NaN constant must all come out as
  // +infinity, the one value that both kinds of row treat as violated.
  const std::vector<OverflowCase> cases{
      {"sum beyond the largest double", 1e308, {{0, 1e308}, {1, 1e308}}, {1.0, 1.0}},
      {"sum below the smallest double", -1e308, {{0, -1e308}, {1, -1e308}}, {1.0, 1.0}},
      {"products beyond the largest double", 0.0, {{0, 1e308}, {1, -1e308}}, {10.0, 10.0}},
      {"inf minus inf", 0.0, {{0, 1e308}, {1, -1e308}}, {2.0, 2.0}},
      {"infinite constant", kInf, {{0, 1.0}}, {0.0}},
      {"minus infinite constant", -kInf, {{0, 1.0}}, {0.0}},
      {"NaN constant", kNaN, {{0, 1.0}}, {0.0}},
  };
  for (const OverflowCase& c : cases) {
    SparseLinearEq eq = rowOf<SparseLinearEq>(c.constant, c.terms);
    SparseLinearIneq ineq = rowOf<SparseLinearIneq>(c.constant, c.terms);
    EXPECT_EQ(eq.evaluate(c.point), kInf) << c.name;
    EXPECT_EQ(ineq.evaluate(c.point), kInf) << c.name;
    EXPECT_FALSE(equalityMet(eq, c.point)) << c.name;
    EXPECT_FALSE(inequalityMet(ineq, c.point)) << c.name;
  }
  // The same magnitudes without overflow evaluate exactly and are met.
  SparseLinearEq eq = rowOf<SparseLinearEq>(-1e308, {{0, 1e308}, {1, 1e308}});
  // At 0.5 each product is 5e307, and the sum -1e308 + 5e307 + 5e307 never leaves the range of
  // double. Large coefficients alone must not be taken for an overflow.
  const std::vector<double> x{0.5, 0.5};
  EXPECT_EQ(eq.evaluate(x), 0.0);
  EXPECT_TRUE(equalityMet(eq, x));
}

struct ScalingCase {
  const char* name;
  Terms terms;
  std::int32_t mode;
  double factor;
};

TEST(SparseLinearConstraintTest, ScalingFactorByMode) {
  // Mode 1 gives 1 / 4 from the largest magnitude. Mode 2 gives 1 / sqrt(9 + 16) = 0.2. Mode 3
  // gives 1 / sqrt(2 * 8) = 0.25 from the smallest and largest magnitudes, so the 4 in between has
  // no effect. Zeros are left out in mode 3, since a smallest magnitude of 0 would make the mean
  // 0. Rows without a non-zero coefficient, and all other modes tried, get 1.
  const std::vector<ScalingCase> cases{
      {"largest magnitude", {{0, 3.0}, {1, -4.0}}, 1, 0.25},
      {"norm", {{0, 3.0}, {1, -4.0}}, 2, 0.2},
      {"geometric mean of the extremes", {{0, 2.0}, {1, -8.0}, {2, 4.0}}, 3, 0.25},
      {"other mode", {{0, 3.0}, {1, -4.0}}, 0, 1.0},
      {"other mode, large", {{0, 3.0}, {1, -4.0}}, 7, 1.0},
      {"mode 1 with a zero coefficient", {{0, 2.0}, {1, 0.0}}, 1, 0.5},
      {"mode 2 with a zero coefficient", {{0, 0.0}, {1, -4.0}}, 2, 0.25},
      {"mode 3 over the non-zero coefficients", {{0, 2.0}, {1, 0.0}, {2, 8.0}}, 3, 0.25},
      {"mode 3 with one zero coefficient", {{0, 4.0}, {1, 0.0}}, 3, 0.25},
      {"all-zero row, mode 1", {{0, 0.0}, {1, -0.0}}, 1, 1.0},
      {"all-zero row, mode 2", {{0, 0.0}, {1, 0.0}}, 2, 1.0},
      {"all-zero row, mode 3", {{0, 0.0}, {1, 0.0}}, 3, 1.0},
      {"all-zero row, mode 0", {{0, 0.0}}, 0, 1.0},
      {"no terms, mode 0", {}, 0, 1.0},
      {"no terms, mode 1", {}, 1, 1.0},
      {"no terms, mode 2", {}, 2, 1.0},
      {"no terms, mode 3", {}, 3, 1.0},
      {"no terms, mode 4", {}, 4, 1.0},
  };
  // The bound vectors stay empty, so the factor of a linear row must not read bounds.
  const std::vector<double> lower, upper;
  std::vector<double> work;
  for (const ScalingCase& c : cases) {
    NlpParameters parameters;
    parameters.alLinearScaling = c.mode;
    // The constant 5 is larger than several of the coefficients but has no influence on the
    // expected factors.
    const SparseLinearEq row = rowOf<SparseLinearEq>(5.0, c.terms);
    EXPECT_EQ(row.scalingFactor(parameters, lower, upper, work), c.factor) << c.name;
  }
  // Pins the default to the mode that uses the norm. Changing the default changes the scaling of
  // every model that does not set it, and has to be repeated here.
  EXPECT_EQ(NlpParameters{}.alLinearScaling, 2);
}

TEST(SparseLinearConstraintTest, ViolationScaleIsTheConstantAtLeastOne) {
  // The coordinate 100 would dominate if the scale took the terms into account. The expected 7.5
  // is just the magnitude of the constant -7.5, and 0.25 is raised to 1.
  const std::vector<double> point{100.0};
  EXPECT_EQ(rowOf<SparseLinearEq>(-7.5, {{0, 1.0}}).violationScale(point), 7.5);
  EXPECT_EQ(rowOf<SparseLinearEq>(0.25, {{0, 1.0}}).violationScale(point), 1.0);
  EXPECT_EQ(rowOf<SparseLinearIneq>(3.0, {}).violationScale(point), 3.0);
  // A constant that is not finite (a fold that overflowed) must not scale
  // the tolerance up to infinity: the row's +infinity value stays a
  // violation.
  EXPECT_EQ(rowOf<SparseLinearIneq>(kInf, {}).violationScale(point), 1.0);
  EXPECT_EQ(rowOf<SparseLinearIneq>(-kInf, {{0, 1.0}}).violationScale(point), 1.0);
  EXPECT_EQ(rowOf<SparseLinearEq>(kNaN, {{0, 1.0}}).violationScale(point), 1.0);
}

struct TextCase {
  const char* name;
  bool equality;
  double constant;
  Terms terms;
  const char* text;
};

TEST(SparseLinearConstraintTest, ToStringWritesTheNegatedConstantTheOperatorAndTheTerms) {
  // The constant moves to the left side and changes sign: 4 + 2 x3 - x5 <= 0 is printed as -4 >= 2
  // x3 - x5. The sign is written apart from the magnitude, and a magnitude of 1 is left out.
  // Negating a constant 0.0 gives "-0", and a row without terms still ends in a blank after the
  // operator.
  const std::vector<TextCase> cases{
      {"equality", true, -1.0, {{1, 1.0}, {2, 1.0}}, "1 ==  + x1 + x2"},
      {"inequality", false, 4.0, {{3, 2.0}, {5, -1.0}}, "-4 >=  + 2 x3 - x5"},
      {"zero constant", true, 0.0, {{0, -2.5}}, "-0 ==  - 2.5 x0"},
      {"no terms", false, -0.5, {}, "0.5 >= "},
      {"six digits", true, 1.0 / 3.0, {{12, 1e-7}}, "-0.333333 ==  + 1e-07 x12"},
  };
  for (const TextCase& c : cases) {
    if (c.equality) {
      EXPECT_EQ(rowOf<SparseLinearEq>(c.constant, c.terms).toString(), c.text) << c.name;
    } else {
      EXPECT_EQ(rowOf<SparseLinearIneq>(c.constant, c.terms).toString(), c.text) << c.name;
    }
  }
}

// The aggregated gradient of a row: one entry per variable, repeated
// variables summed.
std::vector<double> aggregatedGradient(const SparseLinearFunction& f, std::size_t variables) {
  // f must refer only to variables below this count, as the loop indexes g without a check.
  std::vector<double> g(variables, 0.0);
  for (std::size_t i = 0; i < f.indices.size(); ++i) g[f.indices[i]] += f.coefficients[i];
  return g;
}

SparseLinearIneq randomRow(std::mt19937_64& random, std::size_t variables, std::size_t terms) {
  std::uniform_real_distribution<double> coefficient(-4.0, 4.0);
  Terms t;
  // Indices are drawn with repetition, so a variable may occur in several terms. variables must be
  // at least 1 because of the modulo, while terms may be 0.
  for (std::size_t k = 0; k < terms; ++k) t.push_back({random() % variables, coefficient(random)});
  return rowOf<SparseLinearIneq>(coefficient(random), t);
}

std::string describeRow(const SparseLinearFunction& f) {
  std::ostringstream out;
  out.precision(17);
  out << f.constant;
  for (std::size_t i = 0; i < f.indices.size(); ++i) out << " + " << f.coefficients[i] << " x" << f.indices[i];
  return out.str();
}

// Gradients and penalty Hessians of random rows (repeated variables
// included) against the aggregated gradient g: the gradient operations add
// w g, the penalty forms w g g^T and w g (g . v), and finite differences of
// evaluate reproduce g.
TEST(SparseLinearConstraintTest, DerivativesMatchTheAggregatedGradientOnRandomRows) {
  std::mt19937_64 random(40111);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int instance = 0; instance < 200; ++instance) {
    // One to six variables and zero to five terms, so the empty row comes up as well.
    const std::size_t n = 1 + random() % 6;
    SparseLinearIneq row = randomRow(random, n, random() % 6);
    SCOPED_TRACE(describeRow(row));
    // The weight lies between -3 and 3, so negative weights are covered too.
    const double w = 3.0 * unit(random);
    const std::vector<double> g = aggregatedGradient(row, n);
    std::vector<double> x(n), v(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = 10.0 * unit(random);
      v[i] = unit(random);
    }

    // Starting from 1 and not 0 shows that the gradient is added to what is there. An
    // implementation that overwrites would miss the 1.
    std::vector<double> plain(n, 1.0);
    row.addScaledGradientUncompensated(plain, w);
    std::vector<CompensatedPair> compensated(n, CompensatedPair{1.0, 0.0});
    row.addScaledGradient(compensated, w);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(plain[i], 1.0 + w * g[i], 1e-12) << "variable " << i;
      // The value of a pair is sum + error. Reading sum alone would leave out the part lost to
      // rounding, and the tolerance here is ten times tighter than for the plain vector.
      EXPECT_NEAR(compensated[i].sum + compensated[i].error, 1.0 + w * g[i], 1e-13) << "variable " << i;
      std::vector<double> shifted = x;
      // The row is linear, so the quotient has no truncation error at any step size. What remains
      // is the rounding of evaluate divided by h, and a step this large keeps that small.
      const double h = 1e-3;
      shifted[i] += h;
      const double difference = (row.evaluate(shifted) - row.evaluate(x)) / h;
      EXPECT_NEAR(difference, g[i], 1e-8) << "finite difference of variable " << i;
    }

    // The 99s are leftovers that getGradient has to replace. The result lists the stored terms,
    // repeats included, unlike the aggregated g.
    std::vector<std::uint64_t> indices{99};
    std::vector<double> values{99.0};
    row.getGradient(&indices, &values);
    EXPECT_EQ(indices, row.indices);
    EXPECT_EQ(values, row.coefficients);
    row.getGradient(nullptr, &values);  // either vector may be left out
    EXPECT_EQ(values, row.coefficients);

    // The penalty product needs only the number g . v and then w * g[i] * gv per variable, so the
    // reference never forms the matrix g g^T.
    double gv = 0.0;
    for (std::size_t i = 0; i < n; ++i) gv += g[i] * v[i];
    std::vector<double> product(n, 0.0);
    row.addScaledPenaltyHessianProduct(v, product, w);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(product[i], w * g[i] * gv, 1e-11) << "product " << i;

    DenseMatrix dense{n, std::vector<double>(n * n, 0.0)};
    row.addScaledPenaltyHessianDense(dense, w);
    SparsityPattern pattern;
    row.addPenaltyHessianPattern(pattern);
    ASSERT_EQ(pattern.entryCount(), row.nbPenaltyHessianEntries());
    std::vector<std::uint64_t> positions(pattern.entryCount());
    // The identity map puts the k-th generated entry into slot k, so the values can later be read
    // in step with the entries of the pattern.
    for (std::size_t k = 0; k < positions.size(); ++k) positions[k] = k;
    std::vector<double> entryValues(positions.size(), 0.0);
    HessianValueCursor cursor{0, &positions, &entryValues};
    row.addScaledPenaltyHessianValues(cursor, w);
    // The cursor must advance by exactly the number of entries the pattern received. Otherwise
    // values written after this row through the same cursor would land in the wrong slots.
    EXPECT_EQ(cursor.entry, row.nbPenaltyHessianEntries());
    // One triangle, diagonal at half value: both halves rebuilt.
    std::vector<double> rebuilt(n * n, 0.0);
    std::size_t k = 0;
    for (const SparsityPattern::Entry& entry : pattern.entries()) {
      // Two terms on one variable also give an entry with row == column, and doubling is right for
      // it as well. With coefficients 1 and 2 the entries are 0.5, 2 and 2, together 4.5, and
      // doubled 9 = (1 + 2)^2. The += matters because several entries can share one place.
      if (entry.row == entry.column) {
        rebuilt[entry.row * n + entry.row] += 2 * entryValues[k];
      } else {
        rebuilt[entry.row * n + entry.column] += entryValues[k];
        rebuilt[entry.column * n + entry.row] += entryValues[k];
      }
      ++k;
    }
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) {
        // All n * n places are checked, so the dense form has to fill both triangles with the
        // diagonal at full value, unlike the entry list.
        EXPECT_NEAR(dense.at(r, c), w * g[r] * g[c], 1e-11) << "dense " << r << "," << c;
        EXPECT_NEAR(rebuilt[r * n + c], w * g[r] * g[c], 1e-11) << "values " << r << "," << c;
      }
    }

    // Skipping must move the cursor exactly as far as writing the values does, or later entries
    // would be shifted.
    HessianValueCursor skipped{0, &positions, &entryValues};
    row.skipPenaltyHessianValues(skipped);
    EXPECT_EQ(skipped.entry, cursor.entry);
    // The row's own Hessian is zero, so neither skipping nor adding its values may move the
    // cursor.
    row.skipHessianValues(skipped);
    row.addScaledHessianValues(skipped, w);
    EXPECT_EQ(skipped.entry, cursor.entry);
  }
}

TEST(SparseLinearConstraintTest, PenaltyPatternOrderAndZeroHessian) {
  SparseLinearEq row = rowOf<SparseLinearEq>(0.0, {{4, 1.0}, {2, 2.0}, {7, 3.0}});
  // The second argument is the position given to the first entry, so the six entries run from 10
  // to 15.
  SparsityPattern pattern(8, 10);
  row.addPenaltyHessianPattern(pattern);
  // Each term is paired with itself and the terms after it, in the order 4, 2, 7 of the row. Pairs
  // are not sorted, so (4, 2) has its row above its column. The values must be written in the same
  // order, because they are matched to the entries by position alone.
  const std::vector<SparsityPattern::Entry> expected{{4, 4, 10}, {4, 2, 11}, {4, 7, 12},
                                                     {2, 2, 13}, {2, 7, 14}, {7, 7, 15}};
  EXPECT_EQ(std::vector<SparsityPattern::Entry>(pattern.entries().begin(), pattern.entries().end()), expected);
  row.addHessianPattern(pattern);
  // Still 6: adding the pattern of the row's own Hessian contributes no entry.
  EXPECT_EQ(pattern.entryCount(), 6u);

  // The vectors start with one entry each, so an implementation that leaves them alone because the
  // Hessian is empty would fail.
  std::vector<std::uint64_t> rows{1}, columns{2};
  std::vector<double> values{3.0};
  row.getHessian(&rows, &columns, &values);
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(columns.empty());
  EXPECT_TRUE(values.empty());
  row.getHessian(nullptr, nullptr, nullptr);

  // The 0.5 shows that the call neither adds to the output nor resets it to zero.
  std::vector<double> v(8, 1.0), out(8, 0.5);
  row.addScaledHessianProduct(v, out, 2.0);
  EXPECT_EQ(out, std::vector<double>(8, 0.5));
  DenseMatrix dense{8, std::vector<double>(64, 0.0)};
  row.addScaledHessianDense(dense, 2.0);
  EXPECT_EQ(dense.values, std::vector<double>(64, 0.0));

  SparseLinearEq empty = rowOf<SparseLinearEq>(1.0, {});
  // A row without terms has no pairs, so the pattern stays empty and the product below leaves its
  // output at zero.
  SparsityPattern none;
  empty.addPenaltyHessianPattern(none);
  EXPECT_EQ(none.entryCount(), 0u);
  std::vector<double> emptyOut(3, 0.0);
  empty.addScaledPenaltyHessianProduct(std::vector<double>(3, 1.0), emptyOut, 1.0);
  EXPECT_EQ(emptyOut, std::vector<double>(3, 0.0));
}

TEST(SparseLinearConstraintTest, CompensatedGradientKeepsSmallContributions) {
  // Adding 1 to 1e16 rounds back to 1e16, as neighbouring doubles are 2 apart there. After
  // subtracting 1e16 the plain sum is 0, while the compensated one ends with sum 0 and error 1.
  SparseLinearEq big = rowOf<SparseLinearEq>(0.0, {{0, 1e16}});
  SparseLinearEq small = rowOf<SparseLinearEq>(0.0, {{0, 1.0}});
  std::vector<CompensatedPair> accumulator(1);
  big.addScaledGradient(accumulator, 1.0);
  small.addScaledGradient(accumulator, 1.0);
  big.addScaledGradient(accumulator, -1.0);
  EXPECT_EQ(accumulator[0].sum + accumulator[0].error, 1.0);
  std::vector<double> plain(1, 0.0);
  big.addScaledGradientUncompensated(plain, 1.0);
  small.addScaledGradientUncompensated(plain, 1.0);
  big.addScaledGradientUncompensated(plain, -1.0);
  EXPECT_EQ(plain[0], 0.0);  // what the compensation is for
}

struct IntegralityCase {
  const char* name;
  double constant;
  Terms terms;
  std::vector<bool> integer;
  std::vector<bool> expected;
};

TEST(SparseLinearConstraintTest, EqualityInfersIntegrality) {
  // When exactly one variable is continuous, the row forces it to be integer if its coefficient
  // divides the constant and all other coefficients. 3 x0 + 6 x1 = 9 gives x0 = 3 - 2 x1, an
  // integer, while a right side of 8 leaves x0 at 8/3 - 2 x1. The cases with 3e10 need a
  // divisibility test that works beyond 32 bits, and 4503599627370497 is odd, so it must not lose
  // its last bit.
  const std::vector<IntegralityCase> cases{
      {"unit coefficient", -4.0, {{0, 1.0}, {1, 2.0}}, {false, true}, {true, true}},
      {"divides constant and others", -9.0, {{0, 3.0}, {1, 6.0}}, {false, true}, {true, true}},
      {"does not divide the constant", -8.0, {{0, 3.0}, {1, 6.0}}, {false, true}, {false, true}},
      {"does not divide another coefficient", -9.0, {{0, 3.0}, {1, 4.0}}, {false, true}, {false, true}},
      {"two continuous variables", -4.0, {{0, 1.0}, {1, 1.0}}, {false, false}, {false, false}},
      {"fractional coefficient", -4.0, {{0, 1.0}, {1, 0.5}}, {false, true}, {false, true}},
      {"fractional constant", -4.5, {{0, 1.0}, {1, 2.0}}, {false, true}, {false, true}},
      {"all integer already", -4.0, {{0, 3.0}, {1, 2.0}}, {true, true}, {true, true}},
      {"negative unit", 7.0, {{0, 2.0}, {1, -1.0}}, {true, false}, {true, true}},
      {"zero coefficient says nothing", 0.0, {{0, 0.0}, {1, 2.0}}, {false, true}, {false, true}},
      {"beyond 32 bits", -9e10, {{0, 3e10}, {1, 6e10}}, {false, true}, {true, true}},
      {"beyond 32 bits, not dividing", -9e10 - 1, {{0, 3e10}, {1, 6e10}}, {false, true}, {false, true}},
      {"odd integer above 2^52", -9007199254740993.0 + 1.0, {{0, 1.0}, {1, 4503599627370497.0}}, {false, true},
       {true, true}},
  };
  for (const IntegralityCase& c : cases) {
    FactoredDomain domain;
    // The flags come from the case, and the box [-10, 10] is the same for every variable.
    setBox(domain, {std::vector<double>(c.integer.size(), -10.0), std::vector<double>(c.integer.size(), 10.0),
                    c.integer});
    SparseLinearEq eq = rowOf<SparseLinearEq>(c.constant, c.terms);
    eq.inferIntegrality(domain);
    EXPECT_EQ(domain.integer, c.expected) << c.name;
    SparseLinearIneq ineq = rowOf<SparseLinearIneq>(c.constant, c.terms);
    // The equality may just have set a flag in this domain, so the flags go back to their start
    // before the inequality runs. An inequality does not fix a variable's value, so it must not
    // add integrality.
    domain.integer = c.integer;
    ineq.inferIntegrality(domain);
    EXPECT_EQ(domain.integer, c.integer) << c.name << " (inequality)";
  }
}

TEST(SparseLinearConstraintTest, TwoTermInequalityBoundsEachVariableFromTheOther) {
  FactoredDomain domain;
  // For x0 + x1 <= 10, x0 is at most 10 - 2 = 8, using the lower bound of x1. x1 is at most 10 - 0
  // = 10, which is weaker than its bound 5 and changes nothing. With positive coefficients no
  // lower bound can follow.
  setBox(domain, {{0.0, 2.0}, {20.0, 5.0}, {false, false}});
  SparseLinearIneq row = rowOf<SparseLinearIneq>(-10.0, {{0, 1.0}, {1, 1.0}});
  row.tightenBounds(domain);
  EXPECT_TRUE(domain.consistent);
  EXPECT_EQ(domain.lowerBounds, (std::vector<double>{0.0, 2.0}));
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{8.0, 5.0}));

  // -x0 + 2 x1 + 1 <= 0 over x0 in [0, 3], x1 in [-5, 5]: x0 >= 2 x1 + 1 >= -9 (nothing), x1 <= (x0 - 1) / 2 <= 1.
  setBox(domain, {{0.0, -5.0}, {3.0, 5.0}, {false, false}});
  SparseLinearIneq mixed = rowOf<SparseLinearIneq>(1.0, {{0, -1.0}, {1, 2.0}});
  mixed.tightenBounds(domain);
  EXPECT_EQ(domain.lowerBounds, (std::vector<double>{0.0, -5.0}));
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{3.0, 1.0}));
}

TEST(SparseLinearConstraintTest, InequalityWithoutRoomMakesTheDomainInconsistent) {
  FactoredDomain domain;
  // The smallest value of the row over this box is 1 + 1 + 1 - 2 = 1, above 0, so no point
  // satisfies it. The domain is marked inconsistent and the bounds stay as they were.
  setBox(domain, {{1.0, 1.0, 1.0}, {4.0, 4.0, 4.0}, {false, false, false}});
  SparseLinearIneq row = rowOf<SparseLinearIneq>(-2.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
  row.tightenBounds(domain);
  EXPECT_FALSE(domain.consistent);
  EXPECT_EQ(domain.lowerBounds, (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{4.0, 4.0, 4.0}));

  FactoredDomain equality;
  setBox(equality, {{1.0, 1.0, 1.0}, {4.0, 4.0, 4.0}, {false, false, false}});
  // Here the largest value is 4 + 4 + 4 - 20 = -8, so the row can never reach 0. An inequality
  // would accept this box, but an equality needs 0 to be attainable from both sides.
  SparseLinearEq eq = rowOf<SparseLinearEq>(-20.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
  eq.tightenBounds(equality);
  EXPECT_FALSE(equality.consistent);
  EXPECT_EQ(equality.upperBounds, (std::vector<double>{4.0, 4.0, 4.0}));
}

TEST(SparseLinearConstraintTest, ObjectiveBoundRowsKeepTheirTolerance) {
  for (bool objectiveBound : {false, true}) {
    // The argument is the tolerance that appears in the expected bound below.
    FactoredDomain domain(1e-6);
    setBox(domain, {{0.0, 0.0, 0.0}, {10.0, 10.0, 10.0}, {false, false, false}});
    SparseLinearIneq row = rowOf<SparseLinearIneq>(-1.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    row.isObjectiveBound = objectiveBound;
    row.tightenBounds(domain);
    // Each variable is at most 1 minus the zero lower bounds of the other two. The objective row
    // keeps the tolerance on top of that, and an ordinary row gets the bare 1, so the flag must be
    // set before tightenBounds runs.
    const double expected = objectiveBound ? 1.0 + 1e-6 : 1.0;
    EXPECT_EQ(domain.upperBounds, std::vector<double>(3, expected)) << objectiveBound;
  }
}

TEST(SparseLinearConstraintTest, ZeroCoefficientsLeaveTheirVariableAlone) {
  // x0 is integer and has coefficient 0 in both rows. Dividing by that coefficient would give an
  // infinite or NaN bound, so its range must stay [0, 5], while x1 still gets the upper bound 3.
  const Box box{{0.0, 0.0, 0.0}, {5.0, 5.0, 5.0}, {true, false, true}};
  // 0 x0 + x1 + x2 - 3 (<= or ==) 0, and the same with two terms.
  const std::vector<Terms> rows{{{0, 0.0}, {1, 1.0}, {2, 1.0}}, {{0, 0.0}, {1, 1.0}}};
  for (const Terms& terms : rows) {
    FactoredDomain ineqDomain;
    setBox(ineqDomain, box);
    rowOf<SparseLinearIneq>(-3.0, terms).tightenBounds(ineqDomain);
    FactoredDomain eqDomain;
    setBox(eqDomain, box);
    rowOf<SparseLinearEq>(-3.0, terms).tightenBounds(eqDomain);
    for (FactoredDomain* d : {&ineqDomain, &eqDomain}) {
      EXPECT_TRUE(d->consistent) << terms.size();
      EXPECT_EQ(d->lowerBounds[0], 0.0) << terms.size();
      EXPECT_EQ(d->upperBounds[0], 5.0) << terms.size();
      EXPECT_EQ(d->upperBounds[1], 3.0) << terms.size();
    }
  }
}

// Bound propagation of random rows over small integer boxes against the
// enumerated solutions: every solution stays inside the new box, an
// inequality's new box is exactly the bounding box of its solutions, and an
// inconsistency is declared only when there is no solution (always for an
// inequality without one).
TEST(SparseLinearConstraintTest, PropagationMatchesBruteForceOnSmallIntegerBoxes) {
  std::mt19937_64 random(124);
  for (int instance = 0; instance < 600; ++instance) {
    // Two to four variables with at most four values each, so the enumeration below visits no more
    // than 256 points.
    const std::size_t n = 2 + random() % 3;
    Box box{std::vector<double>(n), std::vector<double>(n), std::vector<bool>(n, true)};
    for (std::size_t v = 0; v < n; ++v) {
      box.lower[v] = static_cast<double>(static_cast<int>(random() % 7) - 3);
      // A width of 0 occurs too and gives a fixed variable.
      box.upper[v] = box.lower[v] + static_cast<double>(random() % 4);
    }
    Terms terms;
    for (std::size_t v = 0; v < n; ++v) {
      int a = static_cast<int>(random() % 9) - 4;
      // Zero coefficients are kept out, so every variable takes part in the row.
      if (a == 0) a = 1;
      terms.push_back({v, static_cast<double>(a)});
    }
    const double constant = static_cast<double>(static_cast<int>(random() % 15) - 7);
    const bool equality = random() % 2 == 0;
    const SparseLinearEq eq = rowOf<SparseLinearEq>(constant, terms);
    const SparseLinearIneq ineq = rowOf<SparseLinearIneq>(constant, terms);
    const SparseLinearFunction& f = eq;
    SCOPED_TRACE(describe(equality ? "==" : "<=", f, box));

    // Enumerate the box.
    std::vector<double> lowest(n, kInf), highest(n, -kInf);
    // Without a solution, lowest and highest keep their infinite start values, so this flag
    // decides whether they may be compared.
    bool any = false;
    std::vector<double> x = box.lower;
    while (true) {
      double value = constant;
      for (std::size_t v = 0; v < n; ++v) value += terms[v].second * x[v];
      // Coefficients, coordinates and the constant are small integers, so the sum is exact and
      // comparing with 0 needs no tolerance.
      if (equality ? value == 0.0 : value <= 0.0) {
        any = true;
        for (std::size_t v = 0; v < n; ++v) {
          lowest[v] = std::min(lowest[v], x[v]);
          highest[v] = std::max(highest[v], x[v]);
        }
      }
      // Counts through the box like an odometer: a coordinate at its upper end goes back to its
      // lower end and carries to the next. Over [0, 1] x [0, 1] the points are (0,0), (1,0),
      // (0,1), (1,1). After that both coordinates wrap, v reaches n and the loop ends.
      std::size_t v = 0;
      while (v < n && x[v] == box.upper[v]) {
        x[v] = box.lower[v];
        ++v;
      }
      if (v == n) break;
      x[v] += 1.0;
    }

    FactoredDomain domain;
    setBox(domain, box);
    if (equality) {
      SparseLinearEq row = eq;
      row.tightenBounds(domain);
    } else {
      SparseLinearIneq row = ineq;
      row.tightenBounds(domain);
    }
    if (!any) {
      // An equality may lack solutions without bounds showing it. 2 x0 - 2 x1 - 1 over [0, 1] x
      // [0, 1] ranges from -3 to 1, which includes 0, yet is always odd. So inconsistency is
      // demanded only for inequalities.
      if (!equality) {
        EXPECT_FALSE(domain.consistent);
      }
      continue;
    }
    ASSERT_TRUE(domain.consistent);
    for (std::size_t v = 0; v < n; ++v) {
      // The first two checks ensure that no solution is cut off, and the next two that propagation
      // never widens the box.
      EXPECT_LE(domain.lowerBounds[v], lowest[v]) << "x" << v;
      EXPECT_GE(domain.upperBounds[v], highest[v]) << "x" << v;
      EXPECT_GE(domain.lowerBounds[v], box.lower[v]) << "x" << v;
      EXPECT_LE(domain.upperBounds[v], box.upper[v]) << "x" << v;
      // For an inequality, a variable's extreme is reached with the others at the ends that make
      // the row smallest, so the bound can be exact. It has to be rounded to an integer as well: 2
      // x0 <= 3 must give 1, not 1.5.
      if (!equality) {
        EXPECT_EQ(domain.lowerBounds[v], lowest[v]) << "x" << v;
        EXPECT_EQ(domain.upperBounds[v], highest[v]) << "x" << v;
      }
    }
  }
}

struct OutwardCase {
  const char* name;
  bool equality;
  double constant;
  Terms terms;
  // The exact bounds of x0 are numerator / denominator: lower end when
  // checkLower, upper end when checkUpper.
  double numerator;
  // Must be positive, since the checks multiply the bound by it and a negative factor would turn
  // the comparison round.
  double denominator;
  bool checkLower;
  bool checkUpper;
};

// Under rounding toward +infinity, as the propagation engine runs, the new
// bounds of x0 still contain the exact rational bound: lower ends are
// computed as negations and round down, upper ends round up. x0 is in
// [-10, 10], the other variables are fixed at 0.
TEST(SparseLinearConstraintTest, UpwardRoundingKeepsTheBoundsOutward) {
  // In the first case 1 - 10 x0 + x1 <= 0 with x1 = 0 gives x0 >= 1/10. Neither 1/10 nor 1/3 is a
  // double, so the direction of rounding decides whether the exact bound is still inside. Rows
  // with two and three terms, both signs and both ends are covered, because each may reach its
  // quotient in a different way.
  const std::vector<OutwardCase> cases{
      {"two-term inequality, lower end", false, 1.0, {{0, -10.0}, {1, 1.0}}, 1.0, 10.0, true, false},
      {"two-term inequality, upper end", false, -1.0, {{0, 10.0}, {1, -1.0}}, 1.0, 10.0, false, true},
      {"inequality, lower end", false, 1.0, {{0, -10.0}, {1, 1.0}, {2, 1.0}}, 1.0, 10.0, true, false},
      {"inequality, upper end", false, -1.0, {{0, 10.0}, {1, 1.0}, {2, 1.0}}, 1.0, 10.0, false, true},
      {"two-term equality", true, -1.0, {{0, 3.0}, {1, -1.0}}, 1.0, 3.0, true, true},
      {"two-term equality, negative coefficient", true, 1.0, {{0, -3.0}, {1, 1.0}}, 1.0, 3.0, true, true},
      {"equality", true, -1.0, {{0, 3.0}, {1, -1.0}, {2, -1.0}}, 1.0, 3.0, true, true},
      {"equality, negative coefficient", true, -1.0, {{0, -10.0}, {1, -1.0}, {2, 1.0}}, -1.0, 10.0, true, true},
  };
  for (const OutwardCase& c : cases) {
    FactoredDomain domain;
    setBox(domain, {{-10.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, {false, false, false}});
    {
      // The inner braces end the scope of this guard, so the comparisons below are outside it. The
      // row is built inside the scope, but its whole-number coefficients are exact under any
      // rounding direction.
      const RoundingModeGuard upward(RoundingModeGuard::kUpward);
      if (c.equality) {
        SparseLinearEq row = rowOf<SparseLinearEq>(c.constant, c.terms);
        row.tightenBounds(domain);
      } else {
        SparseLinearIneq row = rowOf<SparseLinearIneq>(c.constant, c.terms);
        row.tightenBounds(domain);
      }
    }
    ASSERT_TRUE(domain.consistent) << c.name;
    // The products below are exact in long double (64-bit significand).
    const long double lower = domain.lowerBounds[0];
    const long double upper = domain.upperBounds[0];
    const long double n = c.numerator;
    const long double d = c.denominator;
    if (c.checkLower) {
      // Without this check an untouched bound of -10 would pass the containment check below for
      // free.
      EXPECT_GT(lower, -10.0L) << c.name << ": no lower bound was derived";
      // Compares lower * d with n because the quotient n / d would itself be rounded. A 53-bit
      // bound times 3 or 10 needs at most 57 bits.
      EXPECT_LE(lower * d, n) << c.name << " lower " << static_cast<double>(lower);
    }
    if (c.checkUpper) {
      EXPECT_LT(upper, 10.0L) << c.name << ": no upper bound was derived";
      // Mirror image of the lower end: the upper end must not fall below n / d, so its product has
      // to reach n.
      EXPECT_GE(upper * d, n) << c.name << " upper " << static_cast<double>(upper);
    }
  }
}

struct LockCase {
  const char* name;
  std::vector<std::uint16_t> codes;  // before, per variable
  bool firstQueued;                  // x0 already in the queue
  std::vector<std::uint16_t> expectedCodes;
  // Compared as a whole, so the order in which variables are queued is part of the expectation.
  std::deque<std::uint64_t> expectedQueue;
};

// Row 2 x0 - x1 + 0 x2 + x3 - 3 x4 + x5 <= 0: positive coefficients lock
// upward (2 -> 1, 0 -> 3), the others downward (2 -> 0, 1 -> 3); a
// variable whose code changed is queued once.
TEST(SparseLinearConstraintTest, InequalityLocksAndQueuesChangedVariables) {
  constexpr std::uint16_t kUp = DirectionTracker::kLockedUp;
  constexpr std::uint16_t kDown = DirectionTracker::kLockedDown;
  constexpr std::uint16_t kNone = DirectionTracker::kNoLock;
  constexpr std::uint16_t kBoth = DirectionTracker::kLockedBoth;
  // In the last case x0 is already queued when its code changes, so 0 appears once, at the front.
  // x1 and x3 change and follow it, while x2, x4 and x5 already have the code this row would give
  // them, or both locks.
  const std::vector<LockCase> cases{
      {"fresh codes", {kNone, kNone, kNone, kNone, kNone, kNone}, false, {kUp, kDown, kDown, kUp, kDown, kUp},
       {0, 1, 2, 3, 4, 5}},
      {"opposite locks become both", {kDown, kUp, kUp, kDown, kUp, kDown}, false,
       {kBoth, kBoth, kBoth, kBoth, kBoth, kBoth}, {0, 1, 2, 3, 4, 5}},
      {"same locks stay and are not queued", {kUp, kDown, kDown, kUp, kBoth, kBoth}, false,
       {kUp, kDown, kDown, kUp, kBoth, kBoth}, {}},
      {"a queued variable is not queued again", {kNone, kNone, kDown, kNone, kBoth, kUp}, true,
       {kUp, kDown, kDown, kUp, kBoth, kUp}, {0, 1, 3}},
  };
  for (const LockCase& c : cases) {
    NlpParameters parameters;
    FactoredModel model(parameters);
    for (int v = 0; v < 6; ++v) model.addFloatVariable(-1.0, 1.0);
    DirectionTracker tracker(model);
    tracker.reset();
    // The codes are set after reset, and x0 is pushed after that, so the state before propagation
    // is the one listed in the case.
    tracker.codes = c.codes;
    if (c.firstQueued) tracker.push(0);
    SparseLinearIneq row =
        rowOf<SparseLinearIneq>(1.0, {{0, 2.0}, {1, -1.0}, {2, 0.0}, {3, 1.0}, {4, -3.0}, {5, 1.0}});
    row.propagateLocks(tracker, 0);
    EXPECT_EQ(tracker.codes, c.expectedCodes) << c.name;
    EXPECT_EQ(tracker.queue, c.expectedQueue) << c.name;
    for (std::uint64_t v = 0; v < 6; ++v) {
      // The queued flags must agree with the queue for every variable. A flag out of step could
      // let a variable in twice or keep it out.
      const bool inQueue = std::find(tracker.queue.begin(), tracker.queue.end(), v) != tracker.queue.end();
      EXPECT_EQ(tracker.queued[v], inQueue) << c.name << " x" << v;
    }

    SparseLinearEq eq = rowOf<SparseLinearEq>(1.0, {{0, 2.0}, {1, -1.0}});
    // The equality runs on the state the inequality left behind, so both snapshots are taken just
    // before the call. It must change neither the codes nor the queue.
    const std::vector<std::uint16_t> before = tracker.codes;
    const std::deque<std::uint64_t> queueBefore = tracker.queue;
    eq.propagateLocks(tracker, 0);
    EXPECT_EQ(tracker.codes, before) << c.name << " (equality)";
    EXPECT_EQ(tracker.queue, queueBefore) << c.name << " (equality)";
  }
}

}  // namespace vorlan::SparseLinearConstraintTest
